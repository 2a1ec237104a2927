// The table of a list page other than projects: measured and resizable
// columns, sortable headers, virtualised rows with selection, keyboard
// navigation and the row menu.

import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useMemo, useRef, type ReactNode } from "react";
import { useUiStore, type Density } from "../../state/ui";
import { layoutColumns, type ColumnDef, type Weights, type Widths } from "./layout";
import {
  ColumnEdge,
  CUT_CELL,
  ListSkeleton,
  ListTips,
  RowContextMenu,
  SortableHeaderCell,
  useColumnResize,
  useMeasuredWidth,
  useRovingRowFocus,
  useRowKeyboardNavigation,
} from "./ListParts";
import type { RowMenu } from "./menus";

export const KIND_ROW_HEIGHT: Record<Density, number> = { compact: 28, default: 32, comfortable: 40 };

export interface KindColumn extends ColumnDef {
  header: string;
  sortable: boolean;
}

export interface KindTableProps<R> {
  label: string;
  menuLabel: string;
  rows: readonly R[];
  total: number;
  idOf: (row: R) => number;
  columns: readonly KindColumn[];
  visibility: Record<string, boolean>;
  weights: Weights | undefined;
  onWeights: (w: Weights) => void;
  onDropped: (ids: string[]) => void;
  sort: string;
  dir: "asc" | "desc";
  onSort: (id: string) => void;
  cell: (id: string, row: R) => ReactNode;
  dimmed?: (row: R) => boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  loading: boolean;
  empty: ReactNode;
  buildMenu: (row: R) => RowMenu;
  /** Told the pixels left below the last shown row, after every scroll and load. */
  onScrollRoom?: (room: number) => void;
  /** Told the index of the last rendered row whenever it changes. */
  onLastIndex?: (index: number) => void;
  /** A click on the row itself (not on a control inside it), after it is selected. */
  onRowClick?: (row: R) => void;
  onRowDoubleClick?: (row: R) => void;
  /** Space on a row, after it is selected. */
  onRowSpace?: (row: R) => void;
  /** A list key (arrows, Home, End, Page Up, Page Down) moved the selection to this row, after it is selected; `waited` is how long the key waited for the page (ms). */
  onKeyMove?: (row: R, waited: number) => void;
}


/** A list page's stored column state as the table takes it: widths follow the stored weights only once the user has set them. */
export function storedLayout(st: {
  columnVisibility: Record<string, boolean>;
  layoutMode: "auto" | "manual";
  columnWeights: Weights;
  setColumnWeights: (w: Weights) => void;
  setDropped: (ids: string[]) => void;
}): Pick<KindTableProps<unknown>, "visibility" | "weights" | "onWeights" | "onDropped"> {
  return { visibility: st.columnVisibility, weights: st.layoutMode === "manual" ? st.columnWeights : undefined, onWeights: st.setColumnWeights, onDropped: st.setDropped };
}

export function KindTable<R>(p: KindTableProps<R>) {
  const density = useUiStore((s) => s.density);
  const rowH = KIND_ROW_HEIGHT[density];
  const scrollRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const grid = useKindGrid(p, scrollRef);
  const { layout, template } = grid;
  const { virtualizer, items, lastIndex } = useKindRowsInView(p, scrollRef, rowH);

  const { rows, idOf } = p;
  const ids = useMemo(() => rows.map((r) => String(idOf(r))), [rows, idOf]);
  const events = useRowEvents(p);
  const nav = useRowKeyboardNavigation({
    ids,
    selectedId: p.selectedId === null ? null : String(p.selectedId),
    onSelect: (id) => p.onSelect(Number(id)),
    scrollToIndex: (i) => virtualizer.scrollToIndex(i, { align: "auto" }),
    focusRetryKey: lastIndex,
    onKeyMove: (i, waited) => {
      const row = p.rows[i];
      if (row !== undefined) p.onKeyMove?.(row, waited);
    },
  });
  useRovingRowFocus(bodyRef, "[data-row-id]");

  const buildMenu = (rowId: string) => {
    const row = p.rows.find((r) => String(p.idOf(r)) === rowId);
    return row === undefined ? null : p.buildMenu(row);
  };

  return (
    <RowContextMenu label={p.menuLabel} build={buildMenu} className="flex min-h-0 flex-1 flex-col">
      <ListTips className="flex min-h-0 flex-1 flex-col">
        <div ref={scrollRef} role="grid" aria-label={p.label} aria-rowcount={p.total + 1} aria-colcount={layout.order.length} className="ndx-table min-h-0 flex-1 overflow-auto px-5">
          <div style={{ minWidth: grid.gridWidth }}>
            <KindHeader grid={grid} sort={p.sort} dir={p.dir} onSort={p.onSort} />
            {p.rows.length === 0 && p.loading ? (
              <ListSkeleton template={template} columns={layout.order} rowHeight={rowH} />
            ) : p.rows.length === 0 ? (
              p.empty
            ) : (
              <div ref={bodyRef} role="rowgroup" className="relative" style={{ height: virtualizer.getTotalSize() }}>
                {items.map((v) => {
                  const row = p.rows[v.index]!;
                  const id = p.idOf(row);
                  return (
                    <KindRow
                      key={id}
                      row={row}
                      id={id}
                      index={v.index}
                      top={v.start}
                      height={rowH}
                      template={template}
                      order={layout.order}
                      selected={id === p.selectedId}
                      dimmed={p.dimmed?.(row) ?? false}
                      tabbable={String(id) === nav.tabbableId}
                      cell={p.cell}
                      events={events}
                      onNavKey={nav.onRowKeyDown}
                    />
                  );
                })}
              </div>
            )}
          </div>
        </div>
      </ListTips>
    </RowContextMenu>
  );
}

/** The columns at the table's measured width: their layout, the widths as resized, and the grid's template. */
function useKindGrid<R>(p: KindTableProps<R>, scrollRef: React.RefObject<HTMLDivElement | null>) {
  const measured = useMeasuredWidth(scrollRef);
  const width = Math.max(0, measured - 40);
  const byId = useMemo(() => new Map(p.columns.map((c) => [c.id, c])), [p.columns]);
  const visible = useMemo(() => p.columns.filter((c) => p.visibility[c.id] !== false).map((c) => c.id), [p.columns, p.visibility]);
  const layout = useMemo(() => layoutColumns(width, p.columns, { visible, weights: p.weights }), [width, p.columns, visible, p.weights]);
  const { onDropped } = p;
  useEffect(() => onDropped(layout.dropped), [layout.dropped, onDropped]);
  const mins = useMemo(() => Object.fromEntries(p.columns.map((c) => [c.id, c.minWidth])) as Widths, [p.columns]);
  const fixedIds = useMemo(() => ["actions"], []);
  const resize = useColumnResize(layout.widths, layout.order, mins, fixedIds, p.onWeights);
  const widths = resize.widths;
  const template = layout.order.map((id) => `${Math.round(widths[id] ?? 0)}px`).join(" ");
  const gridWidth = layout.order.reduce((s, id) => s + (widths[id] ?? 0), 0);
  return useMemo(() => ({ byId, layout, mins, fixedIds, resize, widths, template, gridWidth }), [byId, layout, mins, fixedIds, resize, widths, template, gridWidth]);
}

/** The rows in view; the owner is told the last of them and the room left below after every scroll and load. */
function useKindRowsInView<R>(p: KindTableProps<R>, scrollRef: React.RefObject<HTMLDivElement | null>, rowH: number) {
  const virtualizer = useVirtualizer({ count: p.rows.length, getScrollElement: () => scrollRef.current, estimateSize: () => rowH, overscan: 12 });
  useEffect(() => virtualizer.measure(), [rowH, virtualizer]);
  const items = virtualizer.getVirtualItems();
  const lastIndex = items.at(-1)?.index ?? -1;

  const { onLastIndex } = p;
  useEffect(() => {
    if (lastIndex >= 0) onLastIndex?.(lastIndex);
  }, [lastIndex, onLastIndex]);

  const { onScrollRoom } = p;
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || !onScrollRoom) return;
    const report = () => onScrollRoom(el.scrollHeight - el.scrollTop - el.clientHeight);
    report();
    el.addEventListener("scroll", report, { passive: true });
    return () => el.removeEventListener("scroll", report);
  }, [onScrollRoom, p.rows.length, scrollRef]);
  return { virtualizer, items, lastIndex };
}

type KindGrid = ReturnType<typeof useKindGrid>;

/** The header row: sortable columns sort on a click, and every column but the actions resizes at its edge. Drawn again only when its columns or sort change. */
const KindHeader = memo(function KindHeader({ grid, sort, dir, onSort }: { grid: KindGrid; sort: string; dir: "asc" | "desc"; onSort: (id: string) => void }) {
  const { byId, layout, widths, mins, fixedIds, resize, template } = grid;
  const sortState = (id: string) => (!byId.get(id)?.sortable ? undefined : sort === id ? (dir === "asc" ? "ascending" : "descending") : "none");
  return (
    <div role="row" aria-rowindex={1} className="ndx-thead grid h-9 items-stretch border-b border-hairline" style={{ gridTemplateColumns: template }}>
      {layout.order.map((id) => {
        const c = byId.get(id)!;
        return (
          <SortableHeaderCell
            key={id}
            label={c.header}
            hiddenLabel={id === "actions"}
            sorted={sortState(id) as "ascending" | "descending" | "none" | undefined}
            onSort={c.sortable ? () => onSort(id) : undefined}
            sortOn="cell"
            divider={id !== "actions" && id !== layout.order.at(-2)}
            style={id === "actions" ? { borderLeft: "1px solid var(--nd-hairline)" } : undefined}
            data-column-id={id}
          >
            {id !== "actions" && (
              <ColumnEdge id={id} label={c.header} widths={widths} order={layout.order} mins={mins} fixedIds={fixedIds} resize={resize} />
            )}
          </SortableHeaderCell>
        );
      })}
    </div>
  );
});

/** What a row tells the table's owner; one object for the table's life, so that rows stay as they were while the selection moves. */
interface RowEvents<R> {
  select: (id: number) => void;
  click: (row: R) => void;
  doubleClick: (row: R) => void;
  space: (row: R) => void;
}

function useRowEvents<R>(p: KindTableProps<R>): RowEvents<R> {
  const live = useRef(p);
  useEffect(() => {
    live.current = p;
  });
  return useMemo(
    () => ({
      select: (id) => live.current.onSelect(id),
      click: (row) => live.current.onRowClick?.(row),
      doubleClick: (row) => live.current.onRowDoubleClick?.(row),
      space: (row) => live.current.onRowSpace?.(row),
    }),
    [],
  );
}

const CONTROL = "button, a, [role=menuitem], input";

/**
 * Whether a click is on the row's own elements. A popover or dialog that a
 * row's button opened lives elsewhere in the page but still passes its
 * clicks up through the row; those are not the row's.
 */
const ownClick = (e: React.MouseEvent<HTMLElement>) => e.currentTarget.contains(e.target as Node);
const onControl = (e: React.MouseEvent<HTMLElement>) => {
  const inner = (e.target as HTMLElement).closest?.(CONTROL);
  return !!inner && inner !== e.currentTarget;
};

/**
 * One row: any click in it selects it, on its buttons too, and a click not on
 * a control tells the owner; Return and Space select, the rest of the keys
 * navigate. Drawn again only when what it shows changes: a new selection
 * draws the two rows it concerns.
 */
function KindRowView<R>({
  row,
  id,
  index,
  top,
  height,
  template,
  order,
  selected,
  dimmed,
  tabbable,
  cell,
  events,
  onNavKey,
}: {
  row: R;
  id: number;
  index: number;
  top: number;
  height: number;
  template: string;
  order: readonly string[];
  selected: boolean;
  dimmed: boolean;
  tabbable: boolean;
  cell: (id: string, row: R) => ReactNode;
  events: RowEvents<R>;
  onNavKey: (e: React.KeyboardEvent<HTMLElement>) => void;
}) {
  return (
    <div
      role="row"
      aria-rowindex={index + 2}
      aria-selected={selected}
      data-row-id={String(id)}
      tabIndex={tabbable ? 0 : -1}
      className={`ndx-tr absolute left-0 grid w-full cursor-default items-center text-body text-ink-muted outline-none ${dimmed ? "opacity-60" : ""}`}
      style={{ top, height, gridTemplateColumns: template }}
      // Selected as the click goes down to its target, so a click on one of
      // the row's buttons selects the row too, before the button's own
      // handler ends the click there.
      onClickCapture={(e) => {
        if (ownClick(e)) events.select(id);
      }}
      onClick={(e) => {
        if (ownClick(e) && !onControl(e)) events.click(row);
      }}
      onDoubleClick={(e) => {
        if (ownClick(e) && !onControl(e)) events.doubleClick(row);
      }}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          events.select(id);
          if (e.key === " ") events.space(row);
          return;
        }
        onNavKey(e);
      }}
    >
      {/* The actions cell's border and padding are the 16 pixels its column keeps beside the buttons. */}
      {order.map((cid, i) => (
        <div
          key={cid}
          role="gridcell"
          className={`flex h-full min-w-0 items-center whitespace-nowrap px-3 ${cid === "actions" ? "relative overflow-visible border-l border-hairline pr-2 pl-[7px]" : `${CUT_CELL} ${i < order.length - 1 ? "border-r border-hairline/60" : ""}`}`}
        >
          {cell(cid, row)}
        </div>
      ))}
    </div>
  );
}
const KindRow = memo(KindRowView) as typeof KindRowView;
