// A list page's filter bar on one line: the toolbar fitting decides how wide
// the filter field is, which controls take their compact form and which move
// into the "Filters" popover; the bar never wraps.

import { Popover } from "@base-ui/react/popover";
import { SlidersHorizontal } from "lucide-react";
import { useMemo, useRef, type CSSProperties, type ReactNode } from "react";
import { usePortalHost } from "../ui/portalHost";
import { fitToolbar, itemStyle, type ToolbarItem, type ToolbarOptions } from "./layout";
import { useMeasuredWidth } from "./ListParts";

export interface FitEntry {
  item: ToolbarItem;
  /** The control in the bar, compact or not, with the width the fitting gave it. */
  bar: (compact: boolean, style: CSSProperties) => ReactNode;
  /** The same control inside the Filters popover, once moved there. */
  folded: () => ReactNode;
  /** Whether it holds a choice other than its default (counted on the Filters badge once moved). */
  active: boolean;
  /**
   * Drawn at least as wide as its content even where the fitting allows less
   * (a choice whose width is reckoned per button, too little for few buttons).
   */
  atLeastContent?: boolean;
}

/**
 * An item's box in the bar: in a bar drawn to its fitting, the fitting's
 * basis, floor and cap (or at least the item's content); otherwise the
 * item's own width, never below its floor.
 */
function itemBox(e: FitEntry, compact: boolean, drawnToFit: boolean): CSSProperties {
  const s = itemStyle(e.item, compact);
  if (!drawnToFit) return { flexShrink: 0, minWidth: s.minWidth };
  return e.atLeastContent ? { flex: "0 0 auto", minWidth: s.flexBasis } : { flex: `0 1 ${s.flexBasis}px`, minWidth: s.minWidth, maxWidth: s.maxWidth };
}

export function FittedToolbar({
  label,
  search,
  entries,
  options,
  filtersAlways = false,
  alwaysInFilters,
  alwaysActive = 0,
  drawnToFit = false,
  end,
}: {
  label: string;
  /** The filter field, given its fitted width. */
  search: (width: number) => ReactNode;
  entries: readonly FitEntry[];
  options: ToolbarOptions;
  /** Whether the Filters button shows even when nothing moved into it. */
  filtersAlways?: boolean;
  /** What the Filters popover always holds, after what moved into it. */
  alwaysInFilters?: ReactNode;
  /** Active choices among what the popover always holds. */
  alwaysActive?: number;
  /** Whether each control takes the width the fitting reckoned for it, so the bar holds exactly what the fitting decided. */
  drawnToFit?: boolean;
  end?: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // The bar's own side padding (px-5) is not room for its controls.
  const width = Math.max(0, useMeasuredWidth(ref) - 40);
  const items = useMemo(() => entries.map((e) => e.item), [entries]);
  const fit = fitToolbar(width, items, { hasSearch: true, ...options });
  // The popover holds what moved in the order it moved.
  const folded = fit.collapsed.flatMap((id) => entries.filter((e) => e.item.id === id));
  const badge = alwaysActive + folded.filter((e) => e.active).length;
  const showFilters = filtersAlways || folded.length > 0;
  return (
    <div ref={ref} className={`flex flex-nowrap items-center gap-2 px-5 pt-4 pb-3 ${fit.overflowing ? "overflow-x-auto" : ""}`} role="toolbar" aria-label={label}>
      {search(fit.searchWidth)}
      {entries
        .filter((e) => !fit.collapsed.includes(e.item.id))
        .map((e) => (
          <div key={e.item.id} className="flex items-center" style={itemBox(e, fit.compact.has(e.item.id), drawnToFit)}>
            {e.bar(fit.compact.has(e.item.id), itemStyle(e.item, fit.compact.has(e.item.id)))}
          </div>
        ))}
      {showFilters && <FiltersPopover badge={badge}>{[...folded.map((e) => <div key={e.item.id}>{e.folded()}</div>), alwaysInFilters]}</FiltersPopover>}
      {end && <div className="ml-auto flex shrink-0 items-center">{end}</div>}
    </div>
  );
}

function FiltersPopover({ badge, children }: { badge: number; children: ReactNode }) {
  const host = usePortalHost();
  return (
    <Popover.Root>
      <Popover.Trigger className="nd-btn nd-btn--sm shrink-0" aria-label={badge ? `Filters, ${badge} on` : "Filters"}>
        <SlidersHorizontal aria-hidden="true" />
        Filters
        {badge > 0 && <span className="nd-count">{badge}</span>}
      </Popover.Trigger>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="start" sideOffset={6}>
          <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup flex w-72 flex-col gap-3 p-3 text-body">{children}</Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}
