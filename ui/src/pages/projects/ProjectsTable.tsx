// The virtualised table of projects: measured columns, movable and resizable
// headers, rows with their buttons and menu, and loading ahead while scrolling.

import { DownloadItemState, downloadProject } from "../../components/downloads/Downloads";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, CloudDownload, CloudOff, FolderOpen, Play } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { ProjectRowDto } from "../../core/dto";
import { copyText, errorKind, showError } from "../../core/errors";
import { usePlaylist, useSettings } from "../../core/queries";
import { layoutColumns, type Widths } from "../../components/list/layout";
import {
  ColumnEdge,
  CUT_CELL,
  ListSkeleton,
  ListTips,
  NoteIcon,
  RowActionButton,
  RowContextMenu,
  SortableHeaderCell,
  useColumnResize,
  useMeasuredWidth,
  useRovingRowFocus,
  useRowKeyboardNavigation,
} from "../../components/list/ListParts";
import { projectMenuEntries, type RowMenu } from "../../components/list/menus";
import { AddToPlaylistMenu, RemoveFromPlaylistButton } from "../../components/list/PlaylistMenus";
import { fittedWidth, useLayoutShiftStore } from "../../state/layoutShift";
import { useUiStore, type Density } from "../../state/ui";
import { describeKey, keyHue, projectColumns, ROW_BUTTONS, statusLabel, statusReason, tempoAutomated, tempoTooltip, unknownContents, versionShort, type ProjectColumn, type ProjectSort } from "./model";
import { openOnlineOnlyDialog } from "./OnlineOnly";
import { useProjectsTableStore } from "./store";
import { ProjectBounceButton } from "../../components/bounces/ProjectBounceButton";
import { displayName, formatDay, formatShortDay } from "../../core/format";
import { REVEAL, WORDS } from "../../core/platform";

export const ROW_HEIGHT: Record<Density, number> = { compact: 28, default: 32, comfortable: 48 };
const LEGACY_TOOLTIP = `Dropbox keeps this online only — make it available offline in ${WORDS.fileManager}`;


/**
 * The one open action of a project row. A project in the older cloud format
 * opens the explaining dialog when the caller gives an opener for it.
 */
export async function openProject(row: ProjectRowDto, startScan: () => void, openLegacy?: (row: ProjectRowDto) => void) {
  if (row.status === "cloud_only") {
    if (row.cloud_kind === "dropbox_legacy" && openLegacy) {
      openLegacy(row);
      return;
    }
    if (row.cloud_kind === "dropbox_legacy") toast.info(LEGACY_TOOLTIP);
    else await downloadProject(row.id);
    return;
  }
  if (!row.main_set_path) return;
  try {
    const r = await api.openInLive(row.main_set_path, null);
    const app = (r.launched_with ?? "").replace(/\/+$/, "").split("/").pop()?.replace(/\.app$/i, "") || "Live";
    toast.success(`Opening in ${app}`);
  } catch (e) {
    if (errorKind(e) === "set_missing") showError(e, "error", { label: "Scan", onClick: startScan });
    else showError(e);
  }
}

export function KeyBadge({ row }: { row: ProjectRowDto }) {
  const showConfidence = useUiStore((s) => s.showKeyConfidence);
  const d = describeKey(row, showConfidence);
  if (d.shown === null)
    return (
      <span className="text-ink-faint" data-tip={d.explanation}>
        —
      </span>
    );
  const plain = d.state === "assumed" || d.state === "uncertain";
  const hue = plain ? null : keyHue(d.shown);
  const style: CSSProperties | undefined = hue ? { background: `var(--key-${hue}-bg)`, color: `var(--key-${hue}-fg)` } : undefined;
  return (
    <span
        data-tip={d.explanation}
        data-key-state={d.state}
        className={`inline-flex h-5 max-w-full min-w-0 items-center overflow-hidden rounded-sm px-1.5 text-[12px] ${plain ? "text-ink-muted italic" : hue ? "font-medium" : "bg-raised text-ink"}`}
        style={style}
      >
        {/* A long key ("E Harmonic Minor") elides in a narrow column; the inspector shows it whole. */}
        <span className="truncate">{d.shown}</span>
      </span>
  );
}

function NameCell({ row }: { row: ProjectRowDto }) {
  return (
    <div className="flex min-w-0 items-center gap-2">
      {row.status === "cloud_only" && <CloudDownload className="size-3.5 shrink-0 text-ink-muted" aria-label="Online only" />}
      <span data-tip={row.root_path} className={`truncate ${row.status === "ok" ? "text-ink" : "text-ink-muted"}`}>
        {displayName(row.name)}
      </span>
      {row.has_note && <NoteIcon />}
      <DownloadItemState id={row.id} />
      {row.hidden && <span className="ndx-chip shrink-0 text-ink-muted">Hidden</span>}
      {row.status !== "ok" && row.status !== "cloud_only" && (
        <span
          data-tip={statusReason(row.status) ?? undefined}
          className={`nd-status shrink-0 text-[12px] ${row.status === "missing" ? "text-ink-muted" : "nd-status--caution text-caution"}`}
        >
          {statusLabel(row.status)}
        </span>
      )}
    </div>
  );
}

function cellContent(id: string, row: ProjectRowDto): React.ReactNode {
  const unknown = unknownContents(row);
  const dash = <span className="text-ink-faint">—</span>;
  const num = (n: number | null) => (n === null ? dash : <span className="tabular-nums">{n.toLocaleString()}</span>);
  switch (id) {
    case "name":
      return <NameCell row={row} />;
    case "live_version": {
      const v = versionShort(row.live_version);
      return v ? (
        <span className="tabular-nums" data-tip={`Live ${v}`}>
          {v}
        </span>
      ) : (
        dash
      );
    }
    case "tempo":
      if (unknown || row.tempo === null) return dash;
      return (
        <span className="flex items-center gap-1.5 tabular-nums">
          {row.tempo.toFixed(1)}
          {tempoAutomated(row) && (
            <span className="ndx-chip text-[11px] text-ink-muted" data-tip={tempoTooltip(row.tempo_events, row.tempo_events_total, row.time_signature)}>
              auto
            </span>
          )}
        </span>
      );
    case "time_signature":
      return row.time_signature ? <span className="tabular-nums">{row.time_signature}</span> : dash;
    case "key":
      return unknown ? dash : <KeyBadge row={row} />;
    case "tracks":
      return unknown ? dash : num(row.track_count);
    case "plugins":
      return unknown ? dash : num(row.plugin_count);
    case "samples":
      return unknown ? dash : num(row.sample_count);
    case "missing":
      if (unknown) return dash;
      return row.missing_count > 0 ? <span className="nd-status nd-status--caution tabular-nums text-caution">{row.missing_count.toLocaleString()}</span> : num(0);
    case "modified":
      return row.mtime === null ? (
        dash
      ) : (
        <span className="truncate tabular-nums" data-tip={formatDay(row.mtime)}>
          {formatShortDay(row.mtime)}
        </span>
      );
    default:
      return null;
  }
}

/** Marks a project finished or not; a refusal is said, as the star and hide toggles say theirs. */
export async function toggleFinished(row: Pick<ProjectRowDto, "id" | "finished">, qc: QueryClient) {
  try {
    await api.setFinished(row.id, !row.finished);
    await refreshLibraryViews(qc);
  } catch (e) {
    showError(e);
  }
}

/** The playlist a list shows, as its rows name it. */
export interface ShownPlaylist {
  id: number;
  name: string;
}

/**
 * A project's buttons, in the row and in the inspector: open, add to playlist,
 * the third button (the inspector's backups), reveal, the finished toggle and,
 * in a playlist's list, taking the project out of it.
 */
export function ProjectActions({
  row,
  startScan,
  third,
  className,
  playlist = null,
}: {
  row: ProjectRowDto;
  startScan: () => void;
  third?: ReactNode;
  className?: string;
  playlist?: ShownPlaylist | null;
}) {
  const qc = useQueryClient();
  const legacy = row.cloud_kind === "dropbox_legacy";
  const online = row.status === "cloud_only";
  const open = () => void openProject(row, startScan, openOnlineOnlyDialog);
  return (
    <div className={className ?? "ndx-row-actions__plate flex items-center justify-end gap-1.5"} onClick={(e) => e.stopPropagation()}>
      {online && legacy ? (
        <RowActionButton label="Online only" tooltip={LEGACY_TOOLTIP} icon={<CloudOff aria-hidden="true" />} onClick={open} />
      ) : online ? (
        <RowActionButton label={`Download ${row.name}`} tooltip="Download" icon={<CloudDownload aria-hidden="true" />} onClick={open} />
      ) : (
        <RowActionButton
          label="Open in Live"
          icon={<Play aria-hidden="true" />}
          disabledReason={row.main_set_path ? null : "Nothing to open — this project has no Live set"}
          onClick={open}
        />
      )}
      <AddToPlaylistMenu kind="projects" entityId={row.id} label={row.name} />
      {third}
      <RowActionButton
        label={REVEAL}
        icon={<FolderOpen aria-hidden="true" />}
        onClick={() => void api.revealPath(row.root_path).catch((e: unknown) => showError(e))}
      />
      <RowActionButton
        label={row.finished ? "Unmark finished" : "Mark finished"}
        tooltip={row.finished ? "Finished" : "Mark finished"}
        pressed={row.finished}
        icon={<Check aria-hidden="true" />}
        onClick={() => void toggleFinished(row, qc)}
      />
      {playlist && <RemoveFromPlaylistButton playlist={playlist} entityId={row.id} name={row.name} />}
    </div>
  );
}

const Row = memo(function Row({
  row,
  index,
  top,
  height,
  template,
  order,
  selected,
  tabbable,
  onSelect,
  onKeyDown,
  startScan,
  pinEdges,
  playlist,
}: {
  pinEdges: boolean;
  playlist: ShownPlaylist | null;
  row: ProjectRowDto;
  index: number;
  top: number;
  height: number;
  template: string;
  order: string[];
  selected: boolean;
  tabbable: boolean;
  onSelect: (id: number) => void;
  onKeyDown: (e: React.KeyboardEvent<HTMLElement>) => void;
  startScan: () => void;
}) {
  return (
    <div
      role="row"
      aria-rowindex={index + 2}
      aria-selected={selected}
      data-row-id={String(row.id)}
      tabIndex={tabbable ? 0 : -1}
      className="ndx-tr absolute left-0 grid w-full cursor-default items-center text-body text-ink-muted outline-none"
      style={{ top, height, gridTemplateColumns: template, contain: "layout style paint" }}
      onClick={() => onSelect(row.id)}
      onDoubleClick={(e) => {
        if ((e.target as HTMLElement).closest("button, a, [role=menuitem]")) return;
        void openProject(row, startScan, openOnlineOnlyDialog);
      }}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onSelect(row.id);
          return;
        }
        onKeyDown(e);
      }}
    >
      {order.map((id, i) => (
        <div
          key={id}
          role="gridcell"
          className={`flex h-full min-w-0 items-center px-3 ${id === "actions" ? "border-l border-hairline px-2" : `${CUT_CELL} ${i < order.length - 1 ? "border-r border-hairline/60" : ""}`} ${
            pinEdges && id === "name" ? "sticky left-0 z-[1] bg-inherit" : pinEdges && id === "actions" ? "sticky right-0 bg-inherit" : ""
          }`}
        >
          {id === "actions" ? <ProjectActions row={row} startScan={startScan} third={<ProjectBounceButton row={row} />} playlist={playlist} /> : cellContent(id, row)}
        </div>
      ))}
    </div>
  );
});


export interface ProjectsTableProps {
  rows: readonly ProjectRowDto[];
  total: number;
  loading: boolean;
  empty: React.ReactNode;
  onNearEnd: (lastIndex: number) => void;
  startScan: () => void;
  /** The playlist whose projects these are; null for the whole library. */
  playlistId?: number | null;
}

export function ProjectsTable({ rows, total, loading, empty, onNearEnd, startScan, playlistId = null }: ProjectsTableProps) {
  const qc = useQueryClient();
  const density = useUiStore((s) => s.density);
  const selectedId = useUiStore((s) => s.selectedProjectId);
  const selectProject = useUiStore((s) => s.selectProject);
  const settings = useSettings();
  const st = useProjectsTableStore();
  const scrollRef = useRef<HTMLDivElement>(null);
  const grid = useProjectGrid(scrollRef, density, st, playlistId !== null);
  const playlist = useShownPlaylist(playlistId);
  const { layout, template } = grid;
  const rowH = ROW_HEIGHT[density];
  const { virtualizer, items, lastIndex } = useProjectVirtualRows(rows.length, scrollRef, rowH, onNearEnd);

  const ids = useMemo(() => rows.map((r) => String(r.id)), [rows]);
  const nav = useRowKeyboardNavigation({
    ids,
    selectedId: selectedId === null ? null : String(selectedId),
    onSelect: (id) => selectProject(Number(id)),
    scrollToIndex: (i) => virtualizer.scrollToIndex(i, { align: "auto" }),
    focusRetryKey: lastIndex,
  });
  const bodyRef = useRef<HTMLDivElement>(null);
  useRovingRowFocus(bodyRef, "[data-row-id]");
  useRevealProject({ revealId: st.revealId, revealDone: st.revealDone, rows, total, loading, onNearEnd, virtualizer });

  const onSelect = useCallback((id: number) => selectProject(id), [selectProject]);
  const buildMenu = projectMenuBuilder({ rows, selectedId, startScan, qc, showHidden: () => settings.data?.show_hidden_projects === true });

  return (
    <RowContextMenu label="Project actions" build={buildMenu} className="flex min-h-0 flex-1 flex-col">
      <ListTips className="flex min-h-0 flex-1 flex-col">
      <div
        ref={scrollRef}
        role="grid"
        aria-label="Projects"
        aria-rowcount={total + 1}
        aria-colcount={layout.order.length}
        className="ndx-table min-h-0 flex-1 overflow-auto"
        data-tour="table"
      >
        <div style={{ minWidth: grid.gridWidth }}>
          <ProjectsHeader grid={grid} st={st} />
          {rows.length === 0 && loading ? (
            <ListSkeleton template={template} columns={layout.order} rowHeight={rowH} />
          ) : rows.length === 0 ? (
            empty
          ) : (
            <div ref={bodyRef} role="rowgroup" className="relative" style={{ height: virtualizer.getTotalSize() }}>
              {items.map((v) => {
                const row = rows[v.index]!;
                return (
                  <Row
                    key={row.id}
                    row={row}
                    index={v.index}
                    top={v.start}
                    height={rowH}
                    template={template}
                    order={layout.order}
                    selected={row.id === selectedId}
                    tabbable={String(row.id) === nav.tabbableId}
                    onSelect={onSelect}
                    onKeyDown={nav.onRowKeyDown}
                    startScan={startScan}
                    pinEdges={layout.overflowing}
                    playlist={playlist}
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

type TableStore = ReturnType<typeof useProjectsTableStore.getState>;

/** The columns at the table's measured width: their layout, the widths as resized, and the grid's template. */
function useProjectGrid(scrollRef: React.RefObject<HTMLDivElement | null>, density: Density, st: TableStore, inPlaylist: boolean) {
  const measured = useMeasuredWidth(scrollRef);
  const shiftActive = useLayoutShiftStore((s) => s.active);
  const shiftDelta = useLayoutShiftStore((s) => s.delta);
  const width = fittedWidth(measured, { active: shiftActive, delta: shiftDelta });

  // A playlist's rows carry one more button: taking the project out of it.
  const cols = useMemo(() => projectColumns(density, inPlaylist ? ROW_BUTTONS + 1 : ROW_BUTTONS), [density, inPlaylist]);
  const byId = useMemo(() => new Map(cols.map((c) => [c.id, c])), [cols]);
  const visible = useMemo(() => st.columnOrder.filter((id) => st.columnVisibility[id] !== false), [st.columnOrder, st.columnVisibility]);
  const layout = useMemo(
    () => layoutColumns(width, cols, { visible, order: st.columnOrder, weights: st.layoutMode === "manual" ? st.columnWeights : undefined }),
    [width, cols, visible, st.columnOrder, st.columnWeights, st.layoutMode],
  );
  const setDropped = st.setDropped;
  useEffect(() => setDropped(layout.dropped), [layout.dropped, setDropped]);

  const mins = useMemo(() => Object.fromEntries(cols.map((c) => [c.id, c.minWidth])) as Widths, [cols]);
  const fixedIds = useMemo(() => ["actions"], []);
  const resize = useColumnResize(layout.widths, layout.order, mins, fixedIds, st.setColumnWeights);
  const widths = resize.widths;
  const template = layout.order.map((id) => `${Math.round(widths[id] ?? 0)}px`).join(" ");
  const gridWidth = layout.order.reduce((s, id) => s + (widths[id] ?? 0), 0);
  return { byId, layout, mins, fixedIds, resize, widths, template, gridWidth };
}

type ProjectGrid = ReturnType<typeof useProjectGrid>;

/** The playlist being shown, named once its record has loaded and "this playlist" until then. */
function useShownPlaylist(id: number | null): ShownPlaylist | null {
  const q = usePlaylist(id);
  const name = q.data?.playlist.name ?? "this playlist";
  return useMemo(() => (id === null ? null : { id, name }), [id, name]);
}

/** The rows in view, and the page ahead asked for as the last of them comes near. */
function useProjectVirtualRows(count: number, scrollRef: React.RefObject<HTMLDivElement | null>, rowH: number, onNearEnd: (lastIndex: number) => void) {
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowH,
    overscan: 12,
  });
  useEffect(() => virtualizer.measure(), [rowH, virtualizer]);
  const items = virtualizer.getVirtualItems();
  const lastIndex = items.at(-1)?.index ?? -1;
  useEffect(() => {
    if (lastIndex >= 0) onNearEnd(lastIndex);
  }, [lastIndex, onNearEnd]);
  return { virtualizer, items, lastIndex };
}

/**
 * A project asked for (Crate Dig, the palette) is brought to the middle of
 * the table; while its row is not among the loaded pages, the next page loads.
 */
function useRevealProject({
  revealId,
  revealDone,
  rows,
  total,
  loading,
  onNearEnd,
  virtualizer,
}: {
  revealId: number | null;
  revealDone: () => void;
  rows: readonly ProjectRowDto[];
  total: number;
  loading: boolean;
  onNearEnd: (lastIndex: number) => void;
  virtualizer: ReturnType<typeof useProjectVirtualRows>["virtualizer"];
}) {
  useEffect(() => {
    if (revealId === null || loading) return;
    const i = rows.findIndex((r) => r.id === revealId);
    if (i >= 0) {
      virtualizer.scrollToIndex(i, { align: "center" });
      revealDone();
    } else if (rows.length < total) onNearEnd(rows.length - 1);
    else revealDone();
  }, [revealId, rows, total, loading, onNearEnd, revealDone, virtualizer]);
}

/** The row menu's entries and what each does, for the row under the pointer. */
function projectMenuBuilder({ rows, selectedId, startScan, qc, showHidden }: { rows: readonly ProjectRowDto[]; selectedId: number | null; startScan: () => void; qc: QueryClient; showHidden: () => boolean }) {
  const hideProject = async (row: ProjectRowDto, on: boolean) => {
    try {
      await api.setHidden("projects", row.id, on);
      await refreshLibraryViews(qc);
      if (on && !showHidden())
        toast.success("Hidden. Show hidden projects in Settings ▸ Library.", {
          action: {
            label: "Undo",
            onClick: () =>
              void api
                .setHidden("projects", row.id, false)
                .then(() => refreshLibraryViews(qc))
                .catch((e: unknown) => showError(e)),
          },
        });
    } catch (e) {
      showError(e);
    }
  };

  return (rowId: string): RowMenu | null => {
    const row = rows.find((r) => String(r.id) === rowId);
    if (!row) return null;
    return {
      entries: projectMenuEntries(row, row.id === selectedId),
      playlist: { kind: "projects", entityId: row.id, label: row.name },
      onAction: (a) => {
        if (a === "open") void openProject(row, startScan, openOnlineOnlyDialog);
        else if (a === "finished") void toggleFinished(row, qc);
        else if (a === "hide") void hideProject(row, !row.hidden);
        else if (a === "reveal") void api.revealPath(row.root_path).catch((e: unknown) => showError(e));
        else if (a === "copy")
          void copyText(row.main_set_path ?? row.root_path)
            .then(() => toast.success("Path copied"))
            .catch((e: unknown) => showError(e));
      },
    };
  };
}

/** The header row: each column sorts on a click, Return or Space, moves with Alt+arrows or a drag, and resizes at its edge. */
function ProjectsHeader({ grid, st }: { grid: ProjectGrid; st: TableStore }) {
  const { layout, template } = grid;
  const movable = layout.order.filter((id) => id !== "name" && id !== "actions");
  const moveBy = (id: string, step: -1 | 1) => {
    const i = movable.indexOf(id);
    const target = movable[i + step];
    if (target === undefined) return;
    st.moveColumn(st.columnOrder.indexOf(id), st.columnOrder.indexOf(target));
  };
  const drag = useHeaderDrag((from, to) => st.moveColumn(st.columnOrder.indexOf(from), st.columnOrder.indexOf(to)));
  const sortState = (id: string) => (id === "actions" ? undefined : st.sort === id ? (st.dir === "asc" ? "ascending" : "descending") : "none");

  return (
    <div role="row" aria-rowindex={1} className="ndx-thead grid h-9 items-stretch border-b border-hairline" style={{ gridTemplateColumns: template }}>
      {layout.order.map((id) => (
        <ProjectHeaderCell key={id} id={id} grid={grid} sorted={sortState(id)} onSort={() => st.setSort(id as ProjectSort)} moveBy={moveBy} drag={drag} />
      ))}
    </div>
  );
}

function ProjectHeaderCell({
  id,
  grid,
  sorted,
  onSort,
  moveBy,
  drag,
}: {
  id: string;
  grid: ProjectGrid;
  sorted: "ascending" | "descending" | "none" | undefined;
  onSort: () => void;
  moveBy: (id: string, step: -1 | 1) => void;
  drag: ReturnType<typeof useHeaderDrag>;
}) {
  const { byId, layout, widths, mins, fixedIds, resize } = grid;
  const c = byId.get(id) as ProjectColumn;
  const canMove = id !== "name" && id !== "actions";
  return (
    <SortableHeaderCell
      label={c.header}
      hiddenLabel={id === "actions"}
      sorted={sorted}
      onSort={onSort}
      sortOn="cell"
      divider={id !== "actions" && id !== layout.order.at(-2)}
      style={{
        ...(drag.dragging === id ? { transform: `translateX(${drag.dx}px)`, zIndex: 3, background: "var(--nd-raised)" } : {}),
        // Only a table wider than its view scrolls sideways; then name and actions stay at the edges.
        ...(layout.overflowing && id === "name" ? { position: "sticky", left: 0, zIndex: 2, background: "var(--nd-shell)" } : {}),
        ...(layout.overflowing && id === "actions" ? { position: "sticky", right: 0, background: "var(--nd-shell)" } : {}),
        ...(id === "actions" ? { borderLeft: "1px solid var(--nd-hairline)" } : {}),
      }}
      data-column-id={id}
      aria-keyshortcuts={canMove ? "Alt+ArrowLeft Alt+ArrowRight" : undefined}
      tabIndex={id === "actions" ? undefined : 0}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (canMove && e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
          e.preventDefault();
          moveBy(id, e.key === "ArrowLeft" ? -1 : 1);
        } else if (id !== "actions" && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onSort();
        }
      }}
      onPointerDown={canMove ? (e) => drag.start(e, id) : undefined}
    >
      {id !== "actions" && (
        <ColumnEdge id={id} label={c.header} widths={widths} order={layout.order} mins={mins} fixedIds={fixedIds} resize={resize} />
      )}
    </SortableHeaderCell>
  );
}

/** Header drag: starts after 4 pixels, moves horizontally, drops on another header. */
function useHeaderDrag(onDrop: (from: string, to: string) => void) {
  const [state, setState] = useState<{ id: string; dx: number } | null>(null);
  const start = (e: React.PointerEvent, id: string) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("[role=separator]")) return;
    const z = Number(getComputedStyle(document.documentElement).getPropertyValue("--ui-zoom")) || 1;
    const x0 = e.clientX;
    let moving = false;
    const move = (m: PointerEvent) => {
      const dx = (m.clientX - x0) / z;
      if (!moving && Math.abs(dx) < 4) return;
      moving = true;
      setState({ id, dx });
    };
    const up = (u: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setState(null);
      if (!moving) return;
      const swallow = (c: MouseEvent) => {
        c.stopPropagation();
        window.removeEventListener("click", swallow, true);
      };
      window.addEventListener("click", swallow, true);
      setTimeout(() => window.removeEventListener("click", swallow, true), 0);
      const under = document
        .elementsFromPoint(u.clientX, u.clientY)
        .map((el) => (el as HTMLElement).closest<HTMLElement>("[data-column-id]"))
        .find((el) => el && el.dataset.columnId !== id);
      const to = under?.dataset.columnId;
      if (to && to !== "name" && to !== "actions") onDrop(id, to);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return { dragging: state?.id ?? null, dx: state?.dx ?? 0, start };
}
