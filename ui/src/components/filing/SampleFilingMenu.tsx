// The "File this under" menu of one sample: a submenu per family with its
// kinds, the way back to Quorvelle's own answer, and what filing does.

import { Menu } from "@base-ui/react/menu";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight, FolderInput } from "lucide-react";
import { useState, type ReactElement } from "react";
import { toast } from "sonner";
import { showError } from "../../core/errors";
import { useSampleFamilies, useSampleLabel, useSorterOn } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { labelLine } from "../../pages/samples/model";
import { rowButtonClass, useRowButtonSize } from "../list/ListParts";
import { usePortalHost } from "../ui/portalHost";
import { BACK_TO_OWN_ANSWER, filedToast, filingNote, sorterText, USE_OWN_ANSWER } from "./words";

const POPUP = "ndx-floating reveal-pop ui-zoom-popup min-w-56 max-w-80 p-1 text-body";
const ITEM = "flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";
const SEPARATOR = "my-1 h-px bg-hairline";

export function SampleFilingMenu({
  sampleId,
  trigger,
  size,
  label = "File this under",
}: {
  sampleId: number;
  trigger?: ReactElement<Record<string, unknown>>;
  size?: "xs" | "sm";
  label?: string;
}) {
  const [open, setOpen] = useState(false);
  const host = usePortalHost();
  const sz = useRowButtonSize(size);
  const button = trigger ?? (
    <button type="button" aria-label={label} data-tip={label} className={`nd-btn nd-btn--ghost ${rowButtonClass(sz)}`}>
      <FolderInput aria-hidden="true" />
    </button>
  );
  return (
    <Menu.Root open={open} onOpenChange={setOpen}>
      <Menu.Trigger render={button} onClick={(e: React.MouseEvent) => e.stopPropagation()} onDoubleClick={(e: React.MouseEvent) => e.stopPropagation()} />
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={6}>
          <Menu.Popup className={POPUP} aria-label={label} onClick={(e) => e.stopPropagation()}>
            {open && <FilingEntries sampleId={sampleId} onDone={() => setOpen(false)} />}
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

function FilingEntries({ sampleId, onDone }: { sampleId: number; onDone: () => void }) {
  const qc = useQueryClient();
  const host = usePortalHost();
  const families = useSampleFamilies();
  // Asked only while the menu is open: this component lives only then.
  const label = useSampleLabel(sampleId);
  const sorterOn = useSorterOn();
  const record = label.data;
  const heading = labelLine(
    record,
    record?.family ? sorterText({ sorter_family: record.family, sorter_family_label: record.family_label, sorter_neighbours: record.sorter_neighbours }) : "",
  );

  const write = async (run: () => Promise<unknown>, done: string) => {
    try {
      await run();
      toast.success(done);
      onDone();
    } catch (e) {
      showError(e);
    }
  };
  const file = (family: string, type: string | null) => void write(() => runWrite(qc, "sampleLabelSet", sampleId, family, type), filedToast(sorterOn));
  const clear = () => void write(() => runWrite(qc, "sampleLabelClear", sampleId), BACK_TO_OWN_ANSWER);

  return (
    <>
      <Menu.Group>
        <Menu.GroupLabel className="nd-label truncate px-2 py-1.5 text-ink-muted">{label.isLoading ? "…" : heading}</Menu.GroupLabel>
      </Menu.Group>
      <Menu.Separator className={SEPARATOR} />
      {(families.data ?? []).map((f) => (
        <Menu.SubmenuRoot key={f.slug}>
          <Menu.SubmenuTrigger className={ITEM}>
            <span className="flex-1">{f.label}</span>
            <ChevronRight className="size-3.5 text-ink-muted" aria-hidden="true" />
          </Menu.SubmenuTrigger>
          <Menu.Portal container={host}>
            <Menu.Positioner side="right" align="start" sideOffset={4}>
              <Menu.Popup className={`${POPUP} max-h-[60vh] overflow-y-auto`}>
                <Menu.Item className={ITEM} closeOnClick={false} onClick={() => file(f.slug, null)}>
                  {f.label} — no particular kind
                </Menu.Item>
                {f.types.length > 0 && <Menu.Separator className={SEPARATOR} />}
                {f.types.map((t) => (
                  <Menu.Item key={t.slug} className={ITEM} closeOnClick={false} onClick={() => file(f.slug, t.slug)}>
                    {t.label}
                  </Menu.Item>
                ))}
              </Menu.Popup>
            </Menu.Positioner>
          </Menu.Portal>
        </Menu.SubmenuRoot>
      ))}
      {record?.corrected && (
        <>
          <Menu.Separator className={SEPARATOR} />
          <Menu.Item className={ITEM} closeOnClick={false} onClick={clear}>
            {USE_OWN_ANSWER}
          </Menu.Item>
        </>
      )}
      <Menu.Separator className={SEPARATOR} />
      <p className="px-2 py-1.5 text-label text-ink-muted">{filingNote(sorterOn)}</p>
    </>
  );
}
