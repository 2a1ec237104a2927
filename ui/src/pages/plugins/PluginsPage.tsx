// The plugins page: the 600 most used plug-ins and Ableton devices in one
// answer, filtered and sorted in the page.

import { Star } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "../../core/api";
import { writeMarks } from "../../core/cache";
import type { RankedPluginDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useStats } from "../../core/hooks";
import { usePlugins } from "../../core/queries";
import { PageHeader } from "../../components/frame/PageHeader";
import { ColumnsMenu } from "../../components/list/ColumnsMenu";
import { KindTable, storedLayout } from "../../components/list/KindTable";
import { ListState, MarkButtons, NoteIcon } from "../../components/list/ListParts";
import { LibraryEmpty } from "../../components/list/LibraryEmpty";
import { pluginMenuEntries, type RowMenu } from "../../components/list/menus";
import { AddToPlaylistMenu, RemoveFromPlaylistButton } from "../../components/list/PlaylistMenus";
import { FilterField, Segmented, SwitchField } from "../../components/list/Toolbar";
import { FittedToolbar, type FitEntry } from "../../components/list/FittedToolbar";
import { useUiStore } from "../../state/ui";
import {
  bySource,
  effectiveFormat,
  filterPlugins,
  formatCell,
  formatLabel,
  landingFor,
  pluginColumns,
  pluginCountLine,
  sortPlugins,
  type PluginFilters,
  type PluginSort,
  type PluginSource,
} from "./model";
import { effectiveFilters, usePluginsTableStore } from "./store";
import { displayName } from "../../core/format";

export const PLUGINS_TIP = "Ranked by how many projects use them. Recent and finished projects count more.";
const HIDEABLE = [
  { id: "usage", header: "Usage" },
  { id: "projects", header: "Projects" },
  { id: "instances", header: "Instances" },
  { id: "format", header: "Format" },
];

// The playlist whose list the page showed last: a different one starts from every source.
let lastPlaylist: number | null | undefined;

export async function markPlugin(row: RankedPluginDto, m: { star?: boolean; hidden?: boolean }) {
  try {
    await writeMarks({ kind: "plugins", id: row.plugin_id, ...m });
  } catch (e) {
    showError(e);
  }
}

export function PluginsPage({ playlistId = null }: { playlistId?: number | null }) {
  const st = usePluginsTableStore();
  const density = useUiStore((s) => s.density);
  const selectedId = useUiStore((s) => s.selectedPluginId);
  const selectPlugin = useUiStore((s) => s.selectPlugin);
  const [showHidden, setShowHidden] = useState(false);
  const stats = useStats(playlistId === null);
  const list = usePlugins(showHidden, playlistId);
  const inPlaylist = playlistId !== null;

  useEffect(() => {
    if (inPlaylist && lastPlaylist !== playlistId) usePluginsTableStore.getState().setPlaylistSource("all");
    lastPlaylist = playlistId;
  }, [inPlaylist, playlistId]);

  const stored = effectiveFilters(st);
  const filters = inPlaylist ? { ...stored, source: st.playlistSource } : stored;
  const all = useMemo(() => list.data?.rows ?? [], [list.data]);
  const { formats } = bySource(all, filters.source);
  const rows = useMemo(() => sortPlugins(filterPlugins(all, filters, st.text), st.sort, st.dir), [all, filters.kind, filters.source, filters.format, filters.installed, st.text, st.sort, st.dir]); // eslint-disable-line react-hooks/exhaustive-deps
  const maxProjects = Math.max(0, ...rows.map((r) => r.project_count));

  usePluginLanding(st, list, inPlaylist, selectPlugin);

  const columns = useMemo(() => pluginColumns(density, inPlaylist ? 4 : 3), [density, inPlaylist]);

  const cell = useCallback(
    (id: string, r: RankedPluginDto) => pluginCell(id, r, { maxProjects, playlistId }),
    [maxProjects, playlistId],
  );

  if (!inPlaylist && stats.data && stats.data.plugins === 0 && all.length === 0 && !list.isFetching) {
    return (
      <div className="reveal-page flex h-full flex-col gap-5 pb-5">
        <PageHeader title="Plugins" tooltip={PLUGINS_TIP} />
        <LibraryEmpty title="No plugins yet" noneFound="None of your scanned sets use a plugin yet." />
      </div>
    );
  }

  const setSource = (v: PluginSource) => (inPlaylist ? st.setPlaylistSource(v) : st.setSource(v));
  const total = list.data?.total ?? 0;
  const columnsMenu = (
    <ColumnsMenu columns={HIDEABLE} visibility={st.columnVisibility} dropped={st.dropped} onVisibility={st.setColumnVisibility} onReset={st.resetColumns} />
  );
  const empty = <ListState error={list.data === undefined ? list.error : null} emptyText="No plugins match." />;
  return (
    <div className="reveal-page flex h-full min-h-0 flex-col">
      {!inPlaylist && (
        <PageHeader title="Plugins" tooltip={PLUGINS_TIP} support={list.data ? pluginCountLine(rows.length, filters.source, all.length, total) : " "} actions={columnsMenu} />
      )}
      {inPlaylist && total > all.length && (
        <p className="px-5 pt-3 text-body text-ink-muted">
          Showing the {all.length.toLocaleString()} most used of {total.toLocaleString()}.
        </p>
      )}
      <PluginToolbar
        filters={filters}
        formats={formats}
        setSource={setSource}
        sourceDefault={inPlaylist ? "all" : "third_party"}
        showHidden={showHidden}
        setShowHidden={setShowHidden}
        end={inPlaylist ? columnsMenu : undefined}
        inPlaylist={inPlaylist}
      />
      <PluginsTable st={st} rows={rows} columns={columns} cell={cell} selectedId={selectedId} onSelect={selectPlugin} loading={list.isPending} empty={empty} />
    </div>
  );
}

type PluginsStore = ReturnType<typeof usePluginsTableStore.getState>;

/** The list itself: its columns, sorting and selection. */
function PluginsTable({
  st,
  rows,
  columns,
  cell,
  selectedId,
  onSelect,
  loading,
  empty,
}: {
  st: PluginsStore;
  rows: RankedPluginDto[];
  columns: ReturnType<typeof pluginColumns>;
  cell: (id: string, r: RankedPluginDto) => ReactNode;
  selectedId: number | null;
  onSelect: (id: number) => void;
  loading: boolean;
  empty: ReactNode;
}) {
  return (
    <KindTable
      label="Plugins"
      menuLabel="Plugin actions"
      rows={rows}
      total={rows.length}
      idOf={(r) => r.plugin_id}
      columns={columns}
      {...storedLayout(st)}
      sort={st.sort}
      dir={st.dir}
      onSort={(id) => st.setSort(id as PluginSort)}
      cell={cell}
      dimmed={(r) => r.hidden}
      selectedId={selectedId}
      onSelect={onSelect}
      loading={loading}
      empty={empty}
      buildMenu={pluginRowMenu}
    />
  );
}

/** A palette jump lands on its plug-in: overrides for this visit make it pass the filters. */
function usePluginLanding(st: PluginsStore, list: ReturnType<typeof usePlugins>, inPlaylist: boolean, selectPlugin: (id: number) => void) {
  const target = st.landingTarget;
  useEffect(() => {
    if (inPlaylist || target === null || list.isFetching || !list.data) return;
    const row = list.data.rows.find((r) => r.plugin_id === target);
    st.settleLanding(row ? landingFor(row, effectiveFilters(st), bySource(list.data.rows, effectiveFilters(st).source).formats) : {});
    if (row) selectPlugin(row.plugin_id);
  }, [target, list.isFetching, list.data, inPlaylist]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** What a row's cells need beyond the row itself. */
interface PluginCellContext {
  maxProjects: number;
  playlistId: number | null;
}

function pluginCell(id: string, r: RankedPluginDto, c: PluginCellContext): ReactNode {
  switch (id) {
    case "plugin":
      return (
        <div className="flex min-w-0 items-center gap-2" data-tip={r.vendor ? `${r.name} — ${r.vendor}` : r.name}>
          {r.starred && <Star className="size-3.5 shrink-0 fill-current text-caution" aria-label="Starred" role="img" />}
          <span className="truncate text-ink">{displayName(r.name)}</span>
          {r.has_note && <NoteIcon />}
          {!r.is_native && r.installed === false && <span className="ndx-chip shrink-0 text-caution">Not installed</span>}
          {r.vendor && <span className="truncate text-ink-muted">{r.vendor}</span>}
        </div>
      );
    case "usage":
      return (
        <span className="relative block h-1.5 w-full overflow-hidden rounded-full bg-raised" aria-hidden="true">
          <span className="absolute inset-y-0 left-0 rounded-full bg-ink-muted" style={{ width: `${c.maxProjects > 0 ? Math.min(100, (r.project_count / c.maxProjects) * 100) : 0}%` }} />
        </span>
      );
    case "projects":
      return (
        <span className="tabular-nums" data-tip="Distinct projects">
          {r.project_count.toLocaleString()}
        </span>
      );
    case "instances":
      return (
        <span className="tabular-nums" data-tip="Instances">
          {r.instance_count.toLocaleString()}
        </span>
      );
    case "format":
      return <span>{formatCell(r)}</span>;
    case "actions":
      return <PluginRowActions r={r} c={c} />;
    default:
      return null;
  }
}

function PluginRowActions({ r, c }: { r: RankedPluginDto; c: PluginCellContext }) {
  const { playlistId } = c;
  return (
    <div className="flex items-center justify-end gap-1.5">
      <AddToPlaylistMenu kind="plugins" entityId={r.plugin_id} label={r.name} />
      <MarkButtons name={r.name} starred={r.starred} hidden={r.hidden} onMark={(m) => void markPlugin(r, m)} />
      {playlistId !== null && <RemoveFromPlaylistButton playlist={{ id: playlistId, name: "this playlist" }} entityId={r.plugin_id} name={r.name} />}
    </div>
  );
}

const pluginRowMenu = (r: RankedPluginDto): RowMenu => ({
  entries: pluginMenuEntries(r),
  playlist: { kind: "plugins", entityId: r.plugin_id, label: r.name },
  onAction: (a) => {
    if (a === "reveal") void api.revealPlugin(r.plugin_id).catch((e: unknown) => showError(e));
    else if (a === "vendor") void api.openUpdateTarget(r.plugin_id).catch((e: unknown) => showError(e));
  },
});

const KIND_OPTIONS = (compact: boolean) =>
  [
    ["all", "All"],
    ["instruments", compact ? "Inst" : "Instruments"],
    ["effects", compact ? "FX" : "Effects"],
  ] as const;
const SOURCE_OPTIONS = (compact: boolean) =>
  [
    ["third_party", compact ? "3rd-party" : "Third-party"],
    ["native", compact ? "Ableton" : "Ableton devices"],
    ["all", "All"],
  ] as const;

/**
 * The plugins' filter bar, fitted to one line: Kind, Source, Format and Show
 * hidden move into the Filters popover, which always holds Installed, as the
 * room runs out.
 */
function PluginToolbar({
  filters,
  formats,
  setSource,
  sourceDefault,
  showHidden,
  setShowHidden,
  end,
  inPlaylist,
}: {
  filters: PluginFilters;
  formats: string[];
  setSource: (v: PluginSource) => void;
  sourceDefault: PluginSource;
  showHidden: boolean;
  setShowHidden: (v: boolean) => void;
  end: ReactNode;
  inPlaylist: boolean;
}) {
  const st = usePluginsTableStore();
  const installed = st.landing.installed ?? st.installed;
  const format = effectiveFormat(filters.format, formats);
  const formatOptions = [["all", "Any format"] as const, ...formats.map((f) => [f, formatLabel(f)] as const)];
  const entries: FitEntry[] = [
    {
      item: { id: "kind", kind: "toggleGroup", priority: 0, fullWidth: 182, compactWidth: 98, floorWidth: 98 },
      bar: (compact) => <Segmented label="Kind" fill value={filters.kind} onChange={st.setKind} options={KIND_OPTIONS(compact)} />,
      folded: () => <Segmented label="Kind" vertical value={filters.kind} onChange={st.setKind} options={KIND_OPTIONS(false)} />,
      active: filters.kind !== "all",
    },
    {
      item: { id: "source", kind: "toggleGroup", priority: 1, fullWidth: 231, compactWidth: 161, floorWidth: 157 },
      bar: (compact) => <Segmented label="Source" fill value={filters.source} onChange={setSource} options={SOURCE_OPTIONS(compact)} />,
      folded: () => <Segmented label="Source" vertical value={filters.source} onChange={setSource} options={SOURCE_OPTIONS(false)} />,
      active: filters.source !== sourceDefault,
    },
    ...(filters.source !== "native"
      ? [
          {
            item: { id: "format", kind: "toggleGroup" as const, priority: 2, fullWidth: 26 + 65 * formats.length, floorWidth: 26 + 65 * formats.length },
            bar: () => <Segmented label="Format" fill value={format} onChange={st.setFormat} options={formatOptions} />,
            folded: () => <Segmented label="Format" vertical value={format} onChange={st.setFormat} options={formatOptions} />,
            active: format !== "all",
            // At 65 pixels a format, one or two formats leave "Any format" short of room.
            atLeastContent: true,
          },
        ]
      : []),
    {
      item: { id: "hidden", kind: "toggleGroup", priority: -1, fullWidth: 114 },
      bar: () => <SwitchField label="Show hidden" checked={showHidden} onChange={setShowHidden} />,
      folded: () => <SwitchField label="Show hidden" checked={showHidden} onChange={setShowHidden} />,
      active: showHidden,
    },
  ];
  return (
    <FittedToolbar
      label="Plugin filters"
      search={(width) => <FilterField label="Filter plugins" value={st.text} onChange={st.setText} width={width} />}
      entries={entries}
      options={{ searchFullWidth: 224, searchFloor: 140, searchMax: 420, fixedWidth: 112 + (inPlaylist ? 102 : 0), fixedSlots: inPlaylist ? 2 : 1 }}
      filtersAlways
      drawnToFit
      alwaysActive={installed !== "all" ? 1 : 0}
      alwaysInFilters={
        <div key="installed" className="flex flex-col gap-2">
          <span className="nd-label">Installed</span>
          <Segmented
            label="Installed"
            value={installed}
            onChange={st.setInstalled}
            options={[
              ["all", "Any"],
              ["installed", "Installed"],
              ["missing", "Missing"],
            ]}
          />
        </div>
      }
      end={end}
    />
  );
}
