// The projects page: library figures, the filter bar and the table of every
// project, 200 rows at a time.

import { OnlineOnlyCaveat, ProjectActionsMenu } from "../../components/downloads/Downloads";
import { useSettings } from "../../core/queries";
import { Menu } from "@base-ui/react/menu";
import { Popover } from "@base-ui/react/popover";
import { keepPreviousData, useQueries } from "@tanstack/react-query";
import { Search, SlidersHorizontal, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "../../core/api";
import type { FacetsDto, KeyCountDto, ProjectPageDto } from "../../core/dto";
import { useStats } from "../../core/hooks";
import { useFacets, usePlaylistStats } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { PageHeader } from "../../components/frame/PageHeader";
import { useStartScan } from "../../components/folders/useStartScan";
import { countBadgeWidth, fitToolbar, itemStyle, type ToolbarItem } from "../../components/list/layout";
import { ColumnsMenu } from "../../components/list/ColumnsMenu";
import { ListState, useMeasuredWidth } from "../../components/list/ListParts";
import { LibraryEmpty } from "../../components/list/LibraryEmpty";
import { Tooltip } from "../../components/ui/Tooltip";
import { usePortalHost } from "../../components/ui/portalHost";
import { useUiStore } from "../../state/ui";
import { useBounceFileDrop } from "./bounceDrop";
import { attentionStatuses, HIDEABLE, narrowRows, statusLabel, topKey } from "./model";
import { OnlineOnlyDialog, openOnlineOnlyDialog } from "./OnlineOnly";
import { ProjectsTable, openProject } from "./ProjectsTable";
import { asFilterDto, DEFAULT_FILTER, useProjectsTableStore, type ProjectFilter } from "./store";
import { SEARCH_TEXT_MAX } from "../../core/limits";

export const PAGE_SIZE = 200;
const TEXT_DELAY_MS = 150;
const fmt = (n: number) => n.toLocaleString();

/** Pages of rows tied to one filter, sort and direction; more pages as the view nears the end. */
function useProjectRows(filter: ProjectFilter, sort: string, dir: string) {
  const tie = JSON.stringify([filter, sort, dir]);
  const [pages, setPages] = useState({ tie, count: 1 });
  const count = pages.tie === tie ? pages.count : 1;
  const dto = useMemo(() => asFilterDto(filter), [filter]);
  const results = useQueries({
    queries: Array.from({ length: count }, (_, i) => ({
      queryKey: queryKeys.projects(dto, sort, dir, PAGE_SIZE, i * PAGE_SIZE),
      queryFn: () => api.projectsPage(dto, sort, dir, PAGE_SIZE, i * PAGE_SIZE),
      placeholderData: keepPreviousData,
    })),
  });
  const rows = useMemo(() => results.flatMap((r) => (r.data as ProjectPageDto | undefined)?.rows ?? []), [results]);
  const first = results[0];
  const total = (first?.data as ProjectPageDto | undefined)?.total ?? 0;
  const loading = results.some((r) => r.isFetching && r.data === undefined) || (first?.isPlaceholderData ?? false);
  const error = first && first.data === undefined ? first.error : null;
  const onNearEnd = useCallback(
    (last: number) => {
      if (last >= rows.length - 40 && rows.length < total) {
        const want = Math.floor(rows.length / PAGE_SIZE) + 1;
        setPages((p) => (p.tie === tie && p.count >= want ? p : { tie, count: Math.max(want, p.tie === tie ? p.count : 1) }));
      }
    },
    [rows.length, total, tie],
  );
  return { rows, total, loading, error, onNearEnd, fetching: results.some((r) => r.isFetching) };
}

export function ProjectsPage({ playlistId = null }: { playlistId?: number | null }) {
  const st = useProjectsTableStore();
  const startScan = useStartScan();
  const stats = useStats(playlistId === null);

  // A filter belongs to the list it was set on: switching lists starts clean.
  useEffect(() => {
    if (useProjectsTableStore.getState().filter.playlist_id !== playlistId) {
      useProjectsTableStore.getState().clearFilter();
      useProjectsTableStore.getState().setFilter({ playlist_id: playlistId });
    }
  }, [playlistId]);

  // The typed text reaches the core 150 ms after the last key.
  useEffect(() => {
    const t = setTimeout(() => {
      const next = st.text.trim() === "" ? null : st.text.trim();
      if (next !== useProjectsTableStore.getState().filter.text) useProjectsTableStore.getState().setFilter({ text: next });
    }, TEXT_DELAY_MS);
    return () => clearTimeout(t);
  }, [st.text]);

  const data = useProjectRows(st.filter, st.sort, st.dir);
  const rows = useMemo(() => narrowRows(data.rows, st.text, st.filter.text), [data.rows, st.text, st.filter.text]);

  // Open the selected project (menu, shortcut) and show a project Crate Dig picked.
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  useBounceFileDrop(rowsRef);
  useEffect(() => {
    const open = () => {
      const id = useUiStore.getState().selectedProjectId;
      const row = rowsRef.current.find((r) => r.id === id);
      if (row) void openProject(row, () => startScan(null), openOnlineOnlyDialog);
    };
    const reveal = (e: Event) => {
      const id = (e as CustomEvent<number>).detail;
      if (typeof id === "number") useProjectsTableStore.getState().revealProject(id);
    };
    window.addEventListener("quorvelle:open-selected", open);
    window.addEventListener("quorvelle:crate-dig-reveal", reveal);
    return () => {
      window.removeEventListener("quorvelle:open-selected", open);
      window.removeEventListener("quorvelle:crate-dig-reveal", reveal);
    };
  }, [startScan]);

  const filtersDefault = st.text === "" && JSON.stringify({ ...st.filter, playlist_id: null }) === JSON.stringify(DEFAULT_FILTER);
  let empty: ReactNode;
  const libraryEmpty = playlistId === null && filtersDefault && !data.error && stats.data !== undefined && stats.data.projects + stats.data.projects_hidden === 0;
  if (libraryEmpty) {
    empty = <LibraryEmpty title="No projects yet" noneFound="Quorvelle found no Live sets in your project folders." />;
  } else empty = <ListState error={data.error} emptyText="No projects match." />;

  const dropped = st.dropped;
  return (
    <div className="reveal-page flex h-full min-h-0 flex-col">
      {playlistId === null && <PageHeader title="Projects" actions={<ProjectColumnsMenu dropped={dropped} />} />}
      <div className="flex flex-col gap-4 px-5 pt-4 pb-3">
        <LibrarySummaryBand playlistId={playlistId} />
        {playlistId === null && <OnlineOnlyCaveat />}
        <ProjectsFilterBar playlistId={playlistId} endSlot={playlistId !== null ? <ProjectColumnsMenu dropped={dropped} /> : <MoreProjectActions />} />
      </div>
      <ProjectsTable
        rows={rows}
        total={data.total}
        loading={data.loading}
        empty={empty}
        onNearEnd={data.onNearEnd}
        startScan={() => startScan(null)}
        playlistId={playlistId}
      />
      <OnlineOnlyDialog />
    </div>
  );
}

/** The filter bar's menu: download the online-only projects, show only them, and the download settings. */
function MoreProjectActions() {
  const settings = useSettings();
  const statuses = useProjectsTableStore((s) => s.filter.statuses);
  const setFilter = useProjectsTableStore((s) => s.setFilter);
  const shown = statuses.length === 1 && statuses[0] === "cloud_only";
  return (
    <ProjectActionsMenu
      fetches={settings.data?.download_fetches ?? null}
      onlineOnlyShown={shown}
      onShowOnlineOnly={(on) => setFilter({ statuses: on ? ["cloud_only"] : [] })}
    />
  );
}

// ---- Figures ------------------------------------------------------------

function LibrarySummaryBand({ playlistId }: { playlistId: number | null }) {
  const lib = useStats(playlistId === null);
  const pl = usePlaylistStats(playlistId);
  const facets = useFacets(playlistId);
  const setFilter = useProjectsTableStore((st) => st.setFilter);
  const s = (playlistId === null ? lib.data : (pl.data as typeof lib.data | undefined)) ?? null;
  const attention = s ? s.projects - s.projects_ok - s.projects_online_only : 0;
  const top = topKey(s?.key_distribution, facets.data?.keys);
  const showAttention = () => setFilter({ statuses: attentionStatuses(facets.data?.statuses ?? []) });
  const cards: { label: string; value: string; tip?: string; caution?: boolean; muted?: boolean; onOpen?: () => void; openLabel?: string }[] = [
    {
      // The same count as the sidebar's; the ones not read are the Attention card's.
      label: "Projects",
      value: s ? fmt(s.projects) : "—",
      tip: s && attention > 0 ? `${fmt(s.projects_ok)} read · ${fmt(attention)} more ${attention === 1 ? "needs" : "need"} attention` : undefined,
    },
    { label: "Avg BPM", value: s && s.avg_tempo !== null ? s.avg_tempo.toFixed(1) : "—" },
    {
      label: "Top key",
      value: top?.key ?? "—",
      tip: top?.assumed ? `${top.key} — Live's default scale. No project here sets a key.` : undefined,
      muted: top?.assumed,
    },
    {
      label: "Attention",
      value: s ? fmt(attention) : "—",
      caution: attention > 0,
      muted: attention === 0,
      onOpen: attention > 0 ? showAttention : undefined,
      openLabel: `Show the ${attention === 1 ? "project" : `${fmt(attention)} projects`} that need${attention === 1 ? "s" : ""} attention`,
    },
    { label: "Plugins", value: s ? fmt(s.plugins) : "—" },
    { label: "Online only", value: s ? fmt(s.projects_online_only) : "—", muted: (s?.projects_online_only ?? 0) === 0 },
  ];
  return (
    <div className="flex gap-3" aria-label="Library figures" role="group">
      {cards.map((c) => {
        const body = (
          <>
            <div className={`nd-label truncate ${c.caution ? "text-caution" : ""}`}>{c.label}</div>
            <Tooltip label={c.onOpen ? (c.openLabel ?? c.value) : (c.tip ?? c.value)}>
              <div className={`mt-1 truncate text-[22px] leading-7 font-medium tracking-tight tabular-nums ${c.muted ? "text-ink-muted" : "text-ink"}`}>{c.value}</div>
            </Tooltip>
          </>
        );
        const style = { maxWidth: "calc((100% - 5 * 0.75rem) / 6)" };
        return c.onOpen ? (
          <button
            key={c.label}
            type="button"
            className="nd-panel min-w-0 flex-1 cursor-pointer px-4 py-3 text-left hover:border-hairline-strong focus-visible:ring-1 focus-visible:ring-hairline-strong"
            style={style}
            aria-label={c.openLabel}
            onClick={c.onOpen}
          >
            {body}
          </button>
        ) : (
          <div key={c.label} className="nd-panel min-w-0 flex-1 px-4 py-3" style={style}>
            {body}
          </div>
        );
      })}
    </div>
  );
}

// ---- Filter bar ---------------------------------------------------------

type ChipId = "key" | "folder" | "status" | "version";
const CHIPS: { id: ChipId; label: string; compactLabel: string; field: "keys" | "roots" | "statuses" | "live_versions"; facet: "keys" | "roots" | "statuses" | "live_versions"; priority: number; full: number; compact: number }[] = [
  { id: "key", label: "Key", compactLabel: "Key", field: "keys", facet: "keys", priority: 0, full: 70, compact: 36 },
  { id: "folder", label: "Folder", compactLabel: "Folder", field: "roots", facet: "roots", priority: 1, full: 86, compact: 52 },
  { id: "status", label: "Status", compactLabel: "Status", field: "statuses", facet: "statuses", priority: 2, full: 87, compact: 53 },
  { id: "version", label: "Live version", compactLabel: "Version", field: "live_versions", facet: "live_versions", priority: 3, full: 118, compact: 59 },
];

const facetLabel = (chip: ChipId, key: string) =>
  chip === "status" ? statusLabel(key) : chip === "version" ? key.replace(/^Ableton /, "") : chip === "folder" ? key.replace(/\/+$/, "").split("/").pop() || key : key;


function ProjectsFilterBar({ playlistId, endSlot }: { playlistId: number | null; endSlot: ReactNode }) {
  const st = useProjectsTableStore();
  const facets = useFacets(playlistId);
  const ref = useRef<HTMLDivElement>(null);
  const width = useMeasuredWidth(ref);
  const f = st.filter;
  const moreActive = (f.bpm_min !== null || f.bpm_max !== null ? 1 : 0) + (f.missing_only ? 1 : 0) + (f.bounces !== "any" ? 1 : 0);
  const active = st.text !== "" || JSON.stringify({ ...f, playlist_id: null }) !== JSON.stringify(DEFAULT_FILTER);
  const endWidth = playlistId === null ? 28 : 102;
  const items: ToolbarItem[] = CHIPS.map((c) => {
    const b = countBadgeWidth(f[c.field].length);
    return { id: c.id, kind: "chip", priority: c.priority, fullWidth: c.full + b, compactWidth: c.compact + b };
  });
  const fit = fitToolbar(width, items, {
    gap: 8,
    hasSearch: true,
    searchFullWidth: 240,
    searchFloor: 140,
    searchMax: 420,
    fixedWidth: 143 + (active ? 82 : 0) + endWidth,
    fixedSlots: 1 + (active ? 1 : 0) + 1,
    fixedSlack: 27,
    fixedIcon: {
      full: 116 + countBadgeWidth(moreActive) + (active ? 82 : 0) + endWidth,
      icon: 41 + countBadgeWidth(moreActive) + (active ? 43 : 0) + endWidth,
    },
  });
  const folded = CHIPS.filter((c) => fit.collapsed.includes(c.id));
  const badge = moreActive + folded.filter((c) => f[c.field].length > 0).length;
  const icon = fit.fixedIconForm;
  return (
    <div ref={ref} className={`flex items-center gap-2 ${fit.overflowing ? "overflow-x-auto" : ""}`} role="toolbar" aria-label="Filters">
      <label className="nd-search ndx-search--sm flex items-center gap-2" style={{ flexBasis: 240, minWidth: 140, maxWidth: 420, width: fit.searchWidth, flexShrink: 1 }}>
        <Search className="size-4 shrink-0 text-ink-muted" aria-hidden="true" />
        <input
          maxLength={SEARCH_TEXT_MAX}
          aria-label="Filter projects"
          placeholder="Filter by name, folder or note"
          className="min-w-0 flex-1 bg-transparent outline-none"
          value={st.text}
          onChange={(e) => st.setText(e.target.value)}
        />
      </label>
      {CHIPS.filter((c) => !fit.collapsed.includes(c.id)).map((c) => (
        <FacetChip
          key={c.id}
          chip={c}
          compact={fit.compact.has(c.id)}
          style={itemStyle(items.find((i) => i.id === c.id)!, fit.compact.has(c.id))}
          values={facets.data?.[c.facet] ?? []}
        />
      ))}
      <MoreFilters folded={folded} badge={badge} icon={icon} facets={facets.data} />
      {active && (
        <Tooltip label="Clear filters">
          <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm shrink-0" aria-label={icon ? "Clear" : undefined} onClick={st.clearFilter}>
            <X aria-hidden="true" />
            {!icon && "Clear"}
          </button>
        </Tooltip>
      )}
      <div className="ml-auto flex shrink-0 items-center">{endSlot}</div>
    </div>
  );
}

function CheckList({ chip, values }: { chip: (typeof CHIPS)[number]; values: KeyCountDto[] }) {
  const st = useProjectsTableStore();
  const sel = st.filter[chip.field];
  if (values.length === 0) return <div className="px-2 py-1.5 text-ink-muted">Nothing scanned yet</div>;
  return (
    <>
      {values.map((v) => (
        <Menu.CheckboxItem
          key={v.key}
          checked={sel.includes(v.key)}
          closeOnClick={false}
          onCheckedChange={(on) => st.setFilter({ [chip.field]: on ? [...sel, v.key] : sel.filter((x) => x !== v.key) })}
          className="flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised"
        >
          <span className="nd-check shrink-0" data-checked={sel.includes(v.key) ? "" : undefined} aria-hidden="true" />
          <span className="min-w-0 flex-1 truncate">{facetLabel(chip.id, v.key)}</span>
          <span className="text-ink-muted tabular-nums">{fmt(v.count)}</span>
        </Menu.CheckboxItem>
      ))}
    </>
  );
}

function FacetChip({ chip, compact, style, values }: { chip: (typeof CHIPS)[number]; compact: boolean; style: React.CSSProperties; values: KeyCountDto[] }) {
  const st = useProjectsTableStore();
  const host = usePortalHost();
  const n = st.filter[chip.field].length;
  return (
    <Menu.Root>
      <Menu.Trigger
        className={`nd-btn nd-btn--sm shrink justify-center !gap-1.5 overflow-hidden ${compact ? "!px-1.5" : "!px-2.5"} ${n > 0 ? "ndx-btn--active" : ""}`}
        style={style}
        aria-label={n > 0 ? `${chip.label}, ${n} selected` : chip.label}
      >
        <span className="truncate">{compact ? chip.compactLabel : chip.label}</span>
        {n > 0 && <span className="nd-count">{n}</span>}
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="start" sideOffset={6}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup max-h-80 min-w-56 overflow-y-auto p-1 text-body">
            <CheckList chip={chip} values={values} />
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

function MoreFilters({ folded, badge, icon, facets }: { folded: typeof CHIPS; badge: number; icon: boolean; facets: FacetsDto | undefined }) {
  const st = useProjectsTableStore();
  const host = usePortalHost();
  const f = st.filter;
  const num = (v: string) => (v.trim() === "" || !Number.isFinite(Number(v)) ? null : Number(v));
  const trigger = (
    <Popover.Trigger className="nd-btn nd-btn--sm shrink-0" aria-label="More filters">
      <SlidersHorizontal aria-hidden="true" />
      {!icon && "More filters"}
      {badge > 0 && <span className="nd-count">{badge}</span>}
    </Popover.Trigger>
  );
  return (
    <Popover.Root>
      {icon ? <Tooltip label="More filters">{trigger}</Tooltip> : trigger}
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="start" sideOffset={6}>
          <Popover.Popup className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup flex w-80 flex-col gap-4 p-4 text-body">
            {folded.map((c) => (
              <FoldedChip key={c.id} chip={c} values={facets?.[c.facet] ?? []} />
            ))}
            <fieldset className="flex flex-col gap-2">
              <legend className="nd-label mb-2">BPM range</legend>
              <div className="flex items-center gap-2">
                <input
                  type="number"
                  aria-label="Minimum BPM"
                  placeholder="Min"
                  className="nd-input ndx-input--sm w-24"
                  value={f.bpm_min ?? ""}
                  onChange={(e) => st.setFilter({ bpm_min: num(e.target.value) })}
                />
                <span className="text-ink-muted">–</span>
                <input
                  type="number"
                  aria-label="Maximum BPM"
                  placeholder="Max"
                  className="nd-input ndx-input--sm w-24"
                  value={f.bpm_max ?? ""}
                  onChange={(e) => st.setFilter({ bpm_max: num(e.target.value) })}
                />
              </div>
            </fieldset>
            <label className="flex items-center justify-between gap-3">
              <span>Missing samples only</span>
              <input type="checkbox" role="switch" checked={f.missing_only} onChange={(e) => st.setFilter({ missing_only: e.target.checked })} />
            </label>
            <div className="flex flex-col gap-2">
              <span className="nd-label">Bounces</span>
              <div className="nd-segmented flex" role="radiogroup" aria-label="Bounces">
                {(
                  [
                    ["any", "Any"],
                    ["some", "Has bounces"],
                    ["none", "None"],
                    ["stale", "Needs re-bounce"],
                  ] as const
                ).map(([v, l]) => (
                  <button key={v} type="button" role="radio" aria-checked={f.bounces === v} aria-pressed={f.bounces === v} onClick={() => st.setFilter({ bounces: v })}>
                    {l}
                  </button>
                ))}
              </div>
            </div>
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

function FoldedChip({ chip, values }: { chip: (typeof CHIPS)[number]; values: KeyCountDto[] }) {
  const st = useProjectsTableStore();
  const sel = st.filter[chip.field];
  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="nd-label mb-1">{chip.label}</legend>
      {values.length === 0 ? (
        <span className="text-ink-muted">Nothing scanned yet</span>
      ) : (
        <div className="flex max-h-40 flex-col overflow-y-auto">
          {values.map((v) => (
            <label key={v.key} className="flex items-center gap-2 rounded-sm px-1 py-1 hover:bg-raised">
              <input
                type="checkbox"
                checked={sel.includes(v.key)}
                onChange={(e) => st.setFilter({ [chip.field]: e.target.checked ? [...sel, v.key] : sel.filter((x) => x !== v.key) })}
              />
              <span className="min-w-0 flex-1 truncate">{facetLabel(chip.id, v.key)}</span>
              <span className="text-ink-muted tabular-nums">{fmt(v.count)}</span>
            </label>
          ))}
        </div>
      )}
    </fieldset>
  );
}

// ---- Columns menu -------------------------------------------------------

export function ProjectColumnsMenu({ dropped }: { dropped: string[] }) {
  const st = useProjectsTableStore();
  return <ColumnsMenu columns={HIDEABLE} visibility={st.columnVisibility} dropped={dropped} onVisibility={st.setColumnVisibility} onReset={st.resetColumns} />;
}
