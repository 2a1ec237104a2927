// The Columns menu of a list page: a check per column that can be switched
// off, a note on the ones that do not fit, and the reset.

import { Menu } from "@base-ui/react/menu";
import { Columns3 } from "lucide-react";
import { usePortalHost } from "../ui/portalHost";

export function ColumnsMenu({
  columns,
  visibility,
  dropped,
  onVisibility,
  onReset,
}: {
  columns: readonly { id: string; header: string }[];
  visibility: Record<string, boolean>;
  dropped: readonly string[];
  onVisibility: (v: Record<string, boolean>) => void;
  onReset: () => void;
}) {
  const host = usePortalHost();
  return (
    <Menu.Root>
      <Menu.Trigger className="nd-btn nd-btn--sm" aria-label="Choose columns">
        <Columns3 aria-hidden="true" />
        Columns
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={6}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-56 p-1 text-body">
            <Menu.Group>
              <Menu.GroupLabel className="nd-label px-2 py-1.5">Columns</Menu.GroupLabel>
              {columns.map((c) => {
                const on = visibility[c.id] !== false;
                return (
                  <Menu.CheckboxItem
                    key={c.id}
                    checked={on}
                    closeOnClick={false}
                    onCheckedChange={(v) => onVisibility({ ...visibility, [c.id]: v })}
                    className="flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised"
                  >
                    <span className="nd-check shrink-0" data-checked={on ? "" : undefined} aria-hidden="true" />
                    <span className="flex-1">{c.header}</span>
                    {on && dropped.includes(c.id) && <span className="text-[12px] text-ink-muted">doesn't fit</span>}
                  </Menu.CheckboxItem>
                );
              })}
            </Menu.Group>
            <Menu.Separator className="my-1 h-px bg-hairline" />
            <Menu.Item className="cursor-default rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised" onClick={onReset}>
              Reset columns to defaults
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}
