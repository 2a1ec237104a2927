// The presets page: pages of 200 ranked presets, filtered by plug-in, tag
// and file state in the core, with the Serum copy dialog.

import { Popover } from "@base-ui/react/popover";
import { ChevronDown, Copy, Star, Tags } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "../../core/api";
import { writeMarks } from "../../core/cache";
import type { PresetQueryDto, RankedPresetDto, RankedPresetsPageDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useStats } from "../../core/hooks";
import { usePresetFilterOptions, usePresetRow } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { displayName, formatAgo, formatDayTime } from "../../core/format";
import { PageHeader } from "../../components/frame/PageHeader";
import { ColumnsMenu } from "../../components/list/ColumnsMenu";
import { KindTable, storedLayout } from "../../components/list/KindTable";
import { usePagedRows } from "../../components/list/paging";
import { useDebounced } from "../../core/useDebounced";
import { ListState, MarkButtons, NoteIcon } from "../../components/list/ListParts";
import { LibraryEmpty } from "../../components/list/LibraryEmpty";
import { presetMenuEntries, type RowMenu } from "../../components/list/menus";
import { AddToPlaylistMenu, RemoveFromPlaylistButton } from "../../components/list/PlaylistMenus";
import { FilterField, Segmented, SwitchField } from "../../components/list/Toolbar";
import { FittedToolbar, type FitEntry } from "../../components/list/FittedToolbar";
import { countBadgeWidth } from "../../components/list/layout";
import { usePortalHost } from "../../components/ui/portalHost";
import { useUiStore } from "../../state/ui";
import {
  editedDefaultsNote,
  fileText,
  landingClears,
  moreTagsLabel,
  presetColumns,
  presetCountLine,
  shortPath,
  tagChipLabel,
  tagOptions,
  whereText,
  type PresetSort,
} from "./model";
import { SerumCopyDialog, useSerumCopyDialog } from "./SerumCopyDialog";
import { usePresetsTableStore, type PresetsTableState } from "./store";

export const PRESETS_TIP = "Ranked by how many projects use them. Recent and finished projects count more.";
export const PRESET_PAGE = 200;
const TEXT_DELAY_MS = 150;
const NEAR_END_PX = 600;
const HIDEABLE = presetColumns("default").filter((c) => c.id !== "preset" && c.id !== "actions");

// The playlist (or none) the page showed last: another one starts with wide filters.
let lastPresetPlaylist: number | null | undefined;

export async function markPreset(row: RankedPresetDto, m: { star?: boolean; hidden?: boolean }) {
  try {
    await writeMarks({ kind: "presets", id: row.preset_id, ...m });
  } catch (e) {
    showError(e);
  }
}

/** The rows the page pages in for the store's filters, in a playlist or in the whole library. */
function usePresetRows(st: PresetsTableState, playlistId: number | null) {
  // Entering for another playlist (or the main page) widens the filters first.
  const entered = lastPresetPlaylist === playlistId;
  useEffect(() => {
    if (lastPresetPlaylist !== playlistId) {
      usePresetsTableStore.getState().widenFilters();
      lastPresetPlaylist = playlistId;
    }
  }, [playlistId]);

  const text = useDebounced(st.text, TEXT_DELAY_MS);
  const query: PresetQueryDto = {
    include_hidden: st.showHidden,
    playlist_id: playlistId,
    text: text.trim() === "" ? null : text.trim(),
    plugin: entered ? st.plugin : null,
    tags: entered ? st.tags : [],
    tag_mode: st.tagMode,
    file: entered ? st.file : "any",
    show_edited_defaults: st.showEditedDefaults || st.landingEditedDefaults,
    sort: st.sort,
    dir: st.dir,
  };
  const data = usePagedRows<RankedPresetDto, RankedPresetsPageDto>(
    JSON.stringify(query),
    (limit, offset) => queryKeys.presets(query, limit, offset),
    (limit, offset) => api.presetsPage(query, limit, offset),
  );
  return { query, data };
}

function usePresetLanding(target: PresetsTableState["landingTarget"], inPlaylist: boolean, selectPreset: (id: number | null) => void) {
  // A palette jump clears only the filters that would hide its preset.
  const targetRow = usePresetRow(inPlaylist ? null : target);
  useEffect(() => {
    if (target === null || inPlaylist || targetRow.isPending) return;
    const row = targetRow.data;
    const s = usePresetsTableStore.getState();
    s.settleLanding(row ? landingClears(row, s) : {});
    if (row) selectPreset(row.preset_id);
  }, [target, targetRow.isPending, targetRow.data, inPlaylist, selectPreset]);
}

function presetRowMenu(r: RankedPresetDto, openSerum: () => void): RowMenu {
  return {
    entries: presetMenuEntries(r),
    playlist: { kind: "presets", entityId: r.preset_id, label: r.name },
    onAction: (a) => {
      if (a === "reveal" && r.resolved_path) void api.revealPath(r.resolved_path).catch((e: unknown) => showError(e));
      else if (a === "serum") openSerum();
    },
  };
}

function PresetsHeader({ support, columnsMenu, openSerum }: { support: string; columnsMenu: ReactNode; openSerum: () => void }) {
  return (
    <PageHeader
      title="Presets"
      tooltip={PRESETS_TIP}
      support={support}
      actions={
        <>
          {columnsMenu}
          <button type="button" className="nd-btn nd-btn--sm" onClick={openSerum}>
            <Copy aria-hidden="true" />
            Copy to Serum
          </button>
        </>
      }
    />
  );
}

export function PresetsPage({ playlistId = null }: { playlistId?: number | null }) {
  const st = usePresetsTableStore();
  const selectedId = useUiStore((s) => s.selectedPresetId);
  const selectPreset = useUiStore((s) => s.selectPreset);
  const density = useUiStore((s) => s.density);
  const stats = useStats(playlistId === null);
  const options = usePresetFilterOptions();
  const openSerum = useSerumCopyDialog((s) => s.open);
  const inPlaylist = playlistId !== null;

  const { query, data } = usePresetRows(st, playlistId);

  usePresetLanding(st.landingTarget, inPlaylist, selectPreset);

  const { more } = data;
  const onScrollRoom = useCallback((room: number) => room < NEAR_END_PX && more(), [more]);

  const columns = useMemo(() => presetColumns(density, inPlaylist ? 4 : 3), [density, inPlaylist]);
  const cell = useCallback(
    (id: string, r: RankedPresetDto) => presetCell(id, r, playlistId),
    [playlistId],
  );
  const buildMenu = (r: RankedPresetDto) => presetRowMenu(r, openSerum);

  if (!inPlaylist && stats.data && stats.data.presets === 0 && data.rows.length === 0 && !data.loading) {
    return (
      <div className="reveal-page flex h-full flex-col gap-5 pb-5">
        <PageHeader title="Presets" tooltip={PRESETS_TIP} />
        <LibraryEmpty title="No presets yet" noneFound="None of your scanned sets use presets yet." />
      </div>
    );
  }

  const count = stats.data?.presets ?? 0;
  const line = presetCountLine(count, data.answered ? data.total : null, options.data?.plugins.length ?? 0);
  const columnsMenu = (
    <ColumnsMenu columns={HIDEABLE} visibility={st.columnVisibility} dropped={st.dropped} onVisibility={st.setColumnVisibility} onReset={st.resetColumns} />
  );
  const hiddenDefaults = !query.show_edited_defaults ? (data.first?.edited_defaults_hidden ?? 0) : 0;
  return (
    <div className="reveal-page flex h-full min-h-0 flex-col">
      {!inPlaylist && (
        <PresetsHeader support={stats.data ? line : " "} columnsMenu={columnsMenu} openSerum={openSerum} />
      )}
      <PresetToolbar end={inPlaylist ? columnsMenu : undefined} />
      {hiddenDefaults > 0 && <p className="px-5 pb-2 text-[12px] text-ink-muted">{editedDefaultsNote(hiddenDefaults)}</p>}
      <KindTable
        label="Presets"
        menuLabel="Preset actions"
        rows={data.rows}
        total={data.total}
        idOf={(r) => r.preset_id}
        columns={columns}
        {...storedLayout(st)}
        sort={st.sort}
        dir={st.dir}
        onSort={(id) => st.setSort(id as PresetSort)}
        cell={cell}
        dimmed={(r) => r.hidden}
        selectedId={selectedId}
        onSelect={selectPreset}
        loading={data.loading}
        empty={<ListState error={data.error} emptyText="No presets match." />}
        buildMenu={buildMenu}
        onScrollRoom={onScrollRoom}
      />
      <SerumCopyDialog />
    </div>
  );
}

export function TagChip({ tag, title }: { tag: { slug: string; label: string; tier: string }; title?: string }) {
  return (
    <span className={`ndx-chip ${tag.tier === "user" ? "" : "ndx-chip--found"} shrink-0`} data-tag={tag.slug} aria-label={title} data-tip={title}>
      {tag.label}
    </span>
  );
}

function presetCell(id: string, r: RankedPresetDto, playlistId: number | null) {
  switch (id) {
    case "preset":
      return (
        <div className="flex min-w-0 items-center gap-2" data-tip={r.resolved_path ? shortPath(r.resolved_path, 2) : undefined}>
          {r.starred && <Star className="size-3.5 shrink-0 fill-current text-caution" aria-label="Starred" role="img" />}
          <span className="truncate text-ink">{displayName(r.name)}</span>
          {r.has_note && <NoteIcon />}
        </div>
      );
    case "plugin":
      return (
        <span className="truncate" data-tip={r.plugin_label}>
          {r.plugin_label}
        </span>
      );
    case "tags": {
      if (r.tags.length === 0) return <span className="text-ink-faint">—</span>;
      const rest = r.tags.length - 2;
      return (
        <span className="flex min-w-0 items-center gap-1 overflow-hidden" data-tip={r.tags.map((t) => t.label).join(", ")}>
          {r.tags.slice(0, 2).map((t) => (
            <TagChip key={t.slug} tag={t} title={tagChipLabel(t, r)} />
          ))}
          {rest > 0 && (
            <span className="shrink-0 text-[12px]" aria-label={moreTagsLabel(rest)}>
              +{rest}
            </span>
          )}
        </span>
      );
    }
    case "projects":
      return (
        <span className="tabular-nums" data-tip="Distinct projects">
          {r.project_count.toLocaleString()}
        </span>
      );
    case "uses":
      return (
        <span className="tabular-nums" data-tip="Instances">
          {r.instance_count.toLocaleString()}
        </span>
      );
    case "last_used":
      return <span data-tip={r.last_used === null ? undefined : formatDayTime(r.last_used)}>{formatAgo(r.last_used)}</span>;
    case "file":
      return r.file_state === "missing" ? <span className="ndx-chip text-caution">Missing</span> : <span>{fileText(r.file_state)}</span>;
    case "author":
      return <span className="truncate">{r.author ?? "—"}</span>;
    case "where":
      return <span className="truncate">{whereText(r)}</span>;
    case "actions":
      return (
        <div className="flex items-center justify-end gap-1.5">
          <AddToPlaylistMenu kind="presets" entityId={r.preset_id} label={r.name} />
          <MarkButtons name={r.name} starred={r.starred} hidden={r.hidden} onMark={(m) => void markPreset(r, m)} />
          {playlistId !== null && <RemoveFromPlaylistButton playlist={{ id: playlistId, name: "this playlist" }} entityId={r.preset_id} name={r.name} />}
        </div>
      );
    default:
      return null;
  }
}

const FILE_OPTIONS = [
  ["any", "Any file"],
  ["on_disk", "On disk"],
  ["missing", "Missing"],
] as const;

/**
 * The presets' filter bar, fitted to one line: Show hidden, File, Tags and
 * Plugin move, in that order, into a Filters popover shown only once
 * something has moved.
 */
function PresetToolbar({ end }: { end: ReactNode }) {
  const st = usePresetsTableStore();
  const tagsBadge = countBadgeWidth(st.tags.length);
  // All of one kind, so the priorities alone set the order they move in.
  const entries: FitEntry[] = [
    {
      item: { id: "plugin", kind: "toggleGroup", priority: 0, fullWidth: 109, floorWidth: 109 },
      bar: () => <PluginMenu fill />,
      folded: () => <PluginMenu />,
      active: st.plugin !== null,
    },
    {
      item: { id: "tags", kind: "toggleGroup", priority: 1, fullWidth: 76 + tagsBadge, compactWidth: 42 + tagsBadge, floorWidth: 42 + tagsBadge },
      bar: (compact) => <TagsPopover compact={compact} />,
      folded: () => <TagsPopover compact={false} />,
      active: st.tags.length > 0,
    },
    {
      item: { id: "file", kind: "toggleGroup", priority: 2, fullWidth: 189 },
      bar: () => <Segmented label="File" fill value={st.file} onChange={st.setFile} options={FILE_OPTIONS} />,
      folded: () => <Segmented label="File" vertical value={st.file} onChange={st.setFile} options={FILE_OPTIONS} />,
      active: st.file !== "any",
    },
    {
      item: { id: "hidden", kind: "toggleGroup", priority: 3, fullWidth: 114 },
      bar: () => <SwitchField label="Show hidden" checked={st.showHidden} onChange={st.setShowHidden} />,
      folded: () => <SwitchField label="Show hidden" checked={st.showHidden} onChange={st.setShowHidden} />,
      active: st.showHidden,
    },
  ];
  return (
    <FittedToolbar
      label="Preset filters"
      search={(width) => <FilterField label="Filter presets" value={st.text} onChange={st.setText} width={width} />}
      entries={entries}
      options={{ searchFullWidth: 224, searchFloor: 140, searchMax: 420, menuWidth: 112, fixedWidth: end ? 102 : 0 }}
      drawnToFit
      end={end}
    />
  );
}

/** The plug-in choice; in the bar it fills the width the fitting gave it, a long name cut short. */
function PluginMenu({ fill = false }: { fill?: boolean }) {
  const st = usePresetsTableStore();
  const options = usePresetFilterOptions();
  const host = usePortalHost();
  const [open, setOpen] = useState(false);
  const plugins = options.data?.plugins ?? [];
  const others = plugins.filter((p) => !p.live);
  const live = plugins.filter((p) => p.live);
  const chosen = st.plugin === null ? "All plugins" : st.plugin === "live" ? "All Live devices" : (plugins.find((p) => p.key === st.plugin)?.label ?? st.plugin);
  const pick = (v: string | null) => {
    st.setPlugin(v);
    setOpen(false);
  };
  const item = (v: string | null, label: string, count?: number) => (
    <button
      key={v ?? "all"}
      type="button"
      role="menuitemradio"
      aria-checked={st.plugin === v}
      className="flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left hover:bg-raised"
      onClick={() => pick(v)}
    >
      <span className="nd-check shrink-0" data-checked={st.plugin === v ? "" : undefined} aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {count !== undefined && <span className="nd-count">{count.toLocaleString()}</span>}
    </button>
  );
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger
        className={`nd-btn nd-btn--sm ${fill ? "w-full min-w-0 justify-between !gap-1 !px-2" : ""} ${st.plugin !== null ? "ndx-btn--active" : ""}`}
        aria-label={`Plugin: ${chosen}`}
      >
        <span className="max-w-40 min-w-0 truncate">{chosen}</span>
        <ChevronDown aria-hidden="true" />
      </Popover.Trigger>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="start" sideOffset={6}>
          <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup max-h-96 w-64 overflow-y-auto p-1 text-body">
            <div role="menu" aria-label="Plugin">
              {item(null, "All plugins")}
              {others.map((p) => item(p.key, p.label, p.count))}
              {live.length > 0 && (
                <>
                  <div className="nd-label px-2 pt-2 pb-1">Live</div>
                  {item("live", "All Live devices")}
                  {live.map((p) => item(p.key, p.label, p.count))}
                </>
              )}
              <div role="separator" className="my-1 h-px bg-hairline" />
              <label className="flex cursor-pointer items-center justify-between gap-2 rounded-sm px-2 py-1.5 hover:bg-raised">
                <span>Edited defaults</span>
                <input type="checkbox" role="menuitemcheckbox" checked={st.showEditedDefaults} onChange={(e) => st.setShowEditedDefaults(e.target.checked)} />
              </label>
            </div>
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

function TagsPopover({ compact }: { compact: boolean }) {
  const st = usePresetsTableStore();
  const options = usePresetFilterOptions();
  const host = usePortalHost();
  const list = tagOptions(options.data?.tags ?? [], st.tags);
  const n = st.tags.length;
  return (
    <Popover.Root>
      <Popover.Trigger className={`nd-btn nd-btn--sm ${n > 0 ? "ndx-btn--active" : ""}`} aria-label={n > 0 ? `Tags, ${n} on` : "Tags"}>
        <Tags aria-hidden="true" />
        {!compact && "Tags"}
        {n > 0 && <span className="nd-count">{n}</span>}
      </Popover.Trigger>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="start" sideOffset={6}>
          <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup flex max-h-96 w-64 flex-col gap-2 p-2 text-body">
            <div className="flex items-center justify-between gap-2">
              <span className="nd-label">Match</span>
              <Segmented
                label="Match"
                value={st.tagMode}
                onChange={st.setTagMode}
                options={[
                  ["all", "All"],
                  ["any", "Any"],
                ]}
              />
            </div>
            {list.length === 0 ? (
              <p className="px-1 py-2 text-ink-muted">No tags yet.</p>
            ) : (
              <ul className="flex flex-col overflow-y-auto" aria-label="Tags">
                {list.map((t) => {
                  const on = st.tags.includes(t.slug);
                  return (
                    <li key={t.slug}>
                      <label className="flex cursor-pointer items-center gap-2 rounded-sm px-1 py-1 hover:bg-raised">
                        <input
                          type="checkbox"
                          aria-label={t.label}
                          checked={on}
                          onChange={(e) => st.setTags(e.target.checked ? [...st.tags, t.slug] : st.tags.filter((s) => s !== t.slug))}
                        />
                        <span className={`ndx-chip ${t.vocabulary ? "ndx-chip--found" : ""}`} data-tag={t.slug}>
                          {t.label}
                        </span>
                        <span className="ml-auto nd-count">{t.count.toLocaleString()}</span>
                      </label>
                    </li>
                  );
                })}
              </ul>
            )}
            {n > 0 && (
              <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs self-start" onClick={() => st.setTags([])}>
                Clear tags
              </button>
            )}
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}
