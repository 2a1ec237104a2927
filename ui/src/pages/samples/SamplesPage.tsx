// The samples page: every sample the library knows, ranked by how much the
// projects use it, in pages of 200 loaded as the view nears the end. Also the
// samples tab of a playlist.

import { Dialog } from "@base-ui/react/dialog";
import { Menu } from "@base-ui/react/menu";
import { Popover } from "@base-ui/react/popover";
import { useQueryClient } from "@tanstack/react-query";
import { AudioWaveform, Ban, FileX2, FolderOpen, MoreHorizontal, Shuffle, Star, Tags } from "lucide-react";
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { playSample, toggleSample } from "../../audio/AudioPlayer";
import { usePlaybackFailureToast, useRefreshAfterFetch } from "../../audio/hooks";
import { api } from "../../core/api";
import { writeMarks } from "../../core/cache";
import type { PlaylistDto, PlaylistItemDto, RankedSampleDto, TagVocabEntryDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useRoots, useStats } from "../../core/hooks";
import { usePlaylist, useTagVocabulary } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { PageHeader } from "../../components/frame/PageHeader";
import { ColumnsMenu } from "../../components/list/ColumnsMenu";
import { KindTable, storedLayout } from "../../components/list/KindTable";
import { countBadgeWidth, type ToolbarItem } from "../../components/list/layout";
import { ListState, MarkButtons, NoteIcon, RowActionButton } from "../../components/list/ListParts";
import { LibraryEmpty } from "../../components/list/LibraryEmpty";
import { sampleMenuEntries, type RowMenu } from "../../components/list/menus";
import { AddToPlaylistMenu, RemoveFromPlaylistButton } from "../../components/list/PlaylistMenus";
import { FittedToolbar, type FitEntry } from "../../components/list/FittedToolbar";
import { FilterField, Segmented, SwitchField } from "../../components/list/Toolbar";
import { usePortalHost } from "../../components/ui/portalHost";
import { useReducedMotion } from "../../theme/useReducedMotion";
import { useUiStore } from "../../state/ui";
import {
  carryRename,
  deleteText,
  emptyText,
  filterActive,
  formatBpm,
  formatLength,
  HIDEABLE,
  lastUsedText,
  MAX_FILTER_TAGS,
  renameText,
  sampleColumns,
  sortOfColumn,
  SORT_COLUMN,
  unused,
} from "./model";
import { NOT_ON_DISK_PLAY, SamplePlayButton } from "./SamplePlayButton";
import { sorterText } from "../../components/filing/words";
import { useKeepOutStore } from "../playlist/actions";
import { CopyChip } from "../playlist/CopyChip";
import { effectiveSampleFilters, useSamplesTableStore } from "./store";
import { auditionByKey, useSampleRows, useSamplesPageLife, useShuffleFade } from "./useSamplesPage";
import { displayName } from "../../core/format";
import { REVEAL } from "../../core/platform";

export const NOT_ON_DISK_REVEAL = "Not on disk — nothing to reveal";
const TIPS = { all: "Everything in one list. Sorted by use, the sounds your projects use come first.", projects: "Ranked by how many projects use them." };

export async function markSample(row: Pick<RankedSampleDto, "sample_id">, m: { star?: boolean; hidden?: boolean }) {
  try {
    await writeMarks({ kind: "samples", id: row.sample_id, ...m });
  } catch (e) {
    showError(e);
  }
}

export const revealSample = (path: string | null) => path && void api.revealPath(path).catch((e: unknown) => showError(e));
const playable = (r: Pick<RankedSampleDto, "resolved_path" | "exists_on_disk">) => r.resolved_path !== null && r.exists_on_disk;
/** A row reached by a click plays when the producer browses with auto-play on. */
const audition = (r: RankedSampleDto) => {
  if (useUiStore.getState().autoPlaySamples && r.exists_on_disk) playSample(r.sample_id);
};


export function SamplesPage({ playlistId = null }: { playlistId?: number | null }) {
  const st = useSamplesTableStore();
  const density = useUiStore((s) => s.density);
  const selectSample = useUiStore((s) => s.selectSample);
  const inPlaylist = playlistId !== null;
  const stats = useStats(!inPlaylist);
  const sampleRoots = useRoots("samples", !inPlaylist);
  const vocab = useTagVocabulary();
  const playlist = usePlaylist(playlistId);
  const curation = playlist.data?.playlist.auto_key != null ? playlist.data.playlist : null;
  const items = useMemo(() => new Map((playlist.data?.items ?? []).map((i) => [i.entity_id, i])), [playlist.data]);
  const neverCopied = playlist.data?.playlist.folder_path === null;
  const askKeepOut = useKeepOutStore((s) => s.ask);
  const reduced = useReducedMotion();
  usePlaybackFailureToast();
  useRefreshAfterFetch();
  useSamplesPageLife(playlistId, vocab.data);

  const hasSampleFolders = (sampleRoots.data?.length ?? 0) > 0;
  const { f, scope, shuffling, data, onLastIndex } = useSampleRows(st, playlistId, hasSampleFolders);
  const { rows } = data;
  const tableRef = useShuffleFade(st.shuffleSeed, reduced);

  const maxProjects = Math.max(0, ...rows.map((r) => r.project_count));
  const columns = useMemo(() => sampleColumns(density, 1, inPlaylist), [density, inPlaylist]);
  const cell = useCallback(
    (id: string, r: RankedSampleDto) => sampleCell(id, r, { maxProjects, playlistId, items, neverCopied, curation, askKeepOut }),
    [maxProjects, playlistId, items, neverCopied, curation, askKeepOut],
  );

  const allSamples = stats.data?.samples ?? 0;
  const folderOnly = stats.data?.sample_folder_only ?? 0;
  if (!inPlaylist && stats.data && allSamples === 0 && rows.length === 0 && !data.loading) {
    return (
      <div className="reveal-page flex h-full flex-col gap-5 pb-5">
        <PageHeader title="Samples" tooltip={TIPS.projects} />
        <LibraryEmpty title="No samples yet" noneFound="None of your scanned sets use samples yet." />
      </div>
    );
  }

  const count = scope === "all" ? allSamples : allSamples - folderOnly;
  const columnsMenu = (
    <ColumnsMenu columns={HIDEABLE} visibility={st.columnVisibility} dropped={st.dropped} onVisibility={st.setColumnVisibility} onReset={st.resetColumns} />
  );
  const empty = emptyText({
    inPlaylist,
    scope,
    filterActive: filterActive({ text: st.text, ...f, scope }),
    projectSamples: allSamples - folderOnly,
    folderOnlySamples: folderOnly,
  });
  const sortColumn = shuffling || st.sort === "shuffle" ? "" : SORT_COLUMN[st.sort];
  return (
    <div className="reveal-page flex h-full min-h-0 flex-col">
      {!inPlaylist && (
        <PageHeader
          title="Samples"
          tooltip={TIPS[scope]}
          support={stats.data ? `${count.toLocaleString()} ${count === 1 ? "sample" : "samples"}` : " "}
          actions={columnsMenu}
        />
      )}
      <SampleToolbar inPlaylist={inPlaylist} hasSampleFolders={hasSampleFolders} scope={scope} vocab={vocab.data ?? []} columnsMenu={columnsMenu} />
      <div ref={tableRef} className="flex min-h-0 flex-1 flex-col">
        <SamplesTable st={st} data={data} columns={columns} cell={cell} onSelect={selectSample} sort={sortColumn} emptyText={empty} onLastIndex={onLastIndex} />
      </div>
    </div>
  );
}

const sampleIdOf = (r: RankedSampleDto) => r.sample_id;
const dimmedSample = (r: RankedSampleDto) => r.hidden;
const playFromDoubleClick = (r: RankedSampleDto) => r.exists_on_disk && playSample(r.sample_id);
const toggleFromSpace = (r: RankedSampleDto) => r.exists_on_disk && toggleSample(r.sample_id, { download: true });

/** The list itself: its columns, sorting, selection, playing from the row, and paging in. Only it follows the selection. */
function SamplesTable({
  st,
  data,
  columns,
  cell,
  onSelect,
  sort,
  emptyText,
  onLastIndex,
}: {
  st: ReturnType<typeof useSamplesTableStore.getState>;
  data: ReturnType<typeof useSampleRows>["data"];
  columns: ReturnType<typeof sampleColumns>;
  cell: (id: string, r: RankedSampleDto) => ReactNode;
  onSelect: (id: number | null) => void;
  sort: string;
  emptyText: string;
  onLastIndex: (i: number) => void;
}) {
  const selectedId = useUiStore((s) => s.selectedSampleId);
  const { setSort } = st;
  const onSort = useCallback(
    (id: string) => {
      const s = sortOfColumn(id);
      if (s) setSort(s);
    },
    [setSort],
  );
  return (
    <KindTable
      label="Samples"
      menuLabel="Sample actions"
      rows={data.rows}
      total={data.total}
      idOf={sampleIdOf}
      columns={columns}
      {...storedLayout(st)}
      sort={sort}
      dir={st.dir}
      onSort={onSort}
      cell={cell}
      dimmed={dimmedSample}
      selectedId={selectedId}
      onSelect={onSelect}
      onRowClick={audition}
      onKeyMove={(r, waited) => auditionByKey(r, waited, audition)}
      onRowDoubleClick={playFromDoubleClick}
      onRowSpace={toggleFromSpace}
      loading={data.loading}
      empty={<ListState error={data.error} emptyText={emptyText} />}
      buildMenu={sampleRowMenu}
      onLastIndex={onLastIndex}
    />
  );
}

// ---- the rows ------------------------------------------------------------------------

/** What a row's cells need beyond the row itself. */
interface SampleCellContext {
  maxProjects: number;
  playlistId: number | null;
  items: Map<number, PlaylistItemDto>;
  neverCopied: boolean;
  curation: PlaylistDto | null;
  askKeepOut: ReturnType<typeof useKeepOutStore.getState>["ask"];
}

function sampleCell(id: string, r: RankedSampleDto, c: SampleCellContext): ReactNode {
  const none = unused(r);
  switch (id) {
    case "sample":
      return <SampleNameCell r={r} />;
    case "key":
      return <span>{r.key_label ?? "—"}</span>;
    case "bpm":
      return <span className="tabular-nums">{formatBpm(r.bpm)}</span>;
    case "length":
      return <span className="tabular-nums">{formatLength(r.duration_seconds)}</span>;
    case "projects":
      return <span className="tabular-nums">{none ? "—" : r.project_count.toLocaleString()}</span>;
    case "uses":
      return <span className="tabular-nums">{none ? "—" : r.use_count.toLocaleString()}</span>;
    case "usage":
      return none ? (
        <span>—</span>
      ) : (
        <span className="relative block h-1.5 w-full overflow-hidden rounded-full bg-raised" aria-hidden="true">
          <span className="absolute inset-y-0 left-0 rounded-full bg-ink-muted" style={{ width: `${c.maxProjects > 0 ? Math.min(100, (r.project_count / c.maxProjects) * 100) : 0}%` }} />
        </span>
      );
    case "last_used":
      return <span className="tabular-nums">{none ? "—" : lastUsedText(r.last_used)}</span>;
    case "copy_status": {
      const item = c.items.get(r.sample_id);
      return item ? <CopyChip item={item} neverCopied={c.neverCopied} /> : <span data-tip="Copy status is still loading">—</span>;
    }
    case "actions":
      return <SampleRowActions r={r} c={c} />;
    default:
      return null;
  }
}

function SampleNameCell({ r }: { r: RankedSampleDto }) {
  return (
    <div className="flex min-w-0 items-center gap-2" data-tip={r.resolved_path ?? r.file_name}>
      <span className="truncate text-ink">{displayName(r.file_name)}</span>
      {r.has_note && <NoteIcon />}
      {r.sorter_family && (
        <span className="inline-flex shrink-0 text-ink-muted" data-tip={sorterText(r)}>
          <AudioWaveform className="size-3.5" aria-hidden="true" />
          <span className="sr-only">{sorterText(r)}</span>
        </span>
      )}
      {r.starred && <Star className="size-3.5 shrink-0 fill-current text-caution" aria-label="Starred" role="img" />}
      {/* A mark, not a word: the name keeps the room a chip would take. */}
      {!r.exists_on_disk && (
        <span className="inline-flex shrink-0 text-caution" data-tip="Missing — not on disk">
          <FileX2 className="size-3.5" aria-hidden="true" />
          <span className="sr-only">Missing</span>
        </span>
      )}
    </div>
  );
}

function SampleRowActions({ r, c }: { r: RankedSampleDto; c: SampleCellContext }) {
  const { curation, playlistId } = c;
  const inPlaylist = playlistId !== null;
  return (
    <div className="flex w-full items-center justify-end">
      {/* The other actions float on a plate over the row's end while it is hovered or focused. */}
      <div className="ndx-row-actions__plate absolute top-1/2 right-full z-[1] flex -translate-y-1/2 items-center gap-1.5 rounded-md px-1.5" style={{ background: "var(--nd-panel)" }}>
        <AddToPlaylistMenu kind="samples" entityId={r.sample_id} label={r.file_name} />
        <MarkButtons name={r.file_name} starred={r.starred} hidden={r.hidden} onMark={(m) => void markSample(r, m)} />
        <RowActionButton
          label={`Reveal ${r.file_name}`}
          tooltip={REVEAL}
          icon={<FolderOpen aria-hidden="true" />}
          disabledReason={r.resolved_path ? null : NOT_ON_DISK_REVEAL}
          onClick={() => revealSample(r.resolved_path)}
        />
        {inPlaylist && curation && (
          <RowActionButton
            label={`Leave ${r.file_name} out of this playlist`}
            tooltip="Not this one"
            icon={<Ban aria-hidden="true" />}
            onClick={() => c.askKeepOut({ playlist: curation, entityId: r.sample_id })}
          />
        )}
        {playlistId !== null && !curation && <RemoveFromPlaylistButton playlist={{ id: playlistId, name: "this playlist" }} entityId={r.sample_id} name={r.file_name} />}
      </div>
      <SamplePlayButton id={r.sample_id} name={r.file_name} disabledReason={playable(r) ? null : NOT_ON_DISK_PLAY} />
    </div>
  );
}

const sampleRowMenu = (r: RankedSampleDto): RowMenu => ({
  entries: sampleMenuEntries(r),
  playlist: { kind: "samples", entityId: r.sample_id, label: r.file_name },
  onAction: (a) => {
    if (a === "play") toggleSample(r.sample_id, { download: true });
    else if (a === "reveal") revealSample(r.resolved_path);
    else if (a === "copy" && r.resolved_path) void navigator.clipboard?.writeText(r.resolved_path);
  },
});

// ---- the toolbar ---------------------------------------------------------------------

function SampleToolbar({
  inPlaylist,
  hasSampleFolders,
  scope,
  vocab,
  columnsMenu,
}: {
  inPlaylist: boolean;
  hasSampleFolders: boolean;
  scope: "projects" | "all";
  vocab: TagVocabEntryDto[];
  columnsMenu: ReactNode;
}) {
  const st = useSamplesTableStore();
  const f = effectiveSampleFilters(st);
  const shuffling = st.sort === "shuffle";
  const badge = countBadgeWidth(f.tags.length);
  const items: (ToolbarItem & { on: boolean })[] = [
    ...(!inPlaylist && hasSampleFolders ? [{ id: "scope", kind: "toggleGroup" as const, priority: -1, fullWidth: 112, on: false }] : []),
    { id: "missing", kind: "chip", priority: 0, fullWidth: 100, compactWidth: 60, floorWidth: 60, on: f.missingOnly },
    { id: "tags", kind: "chip", priority: 1, fullWidth: 76 + badge, compactWidth: 42 + badge, floorWidth: 42 + badge, on: f.tags.length > 0 },
    ...(scope === "projects" ? [{ id: "used", kind: "chip" as const, priority: 2, fullWidth: 173, compactWidth: 72, floorWidth: 72, on: f.minProjects > 1 }] : []),
    { id: "hidden", kind: "chip", priority: 1, fullWidth: 114, on: st.showHidden },
    ...(!inPlaylist ? [{ id: "shuffle", kind: "chip" as const, priority: 0, fullWidth: 91 + (shuffling ? 96 : 0), on: shuffling }] : []),
  ];
  const control = (id: string, inPopover: boolean, compactHere = false): ReactNode => {
    switch (id) {
      case "scope":
        return (
          <Segmented
            label="Scope"
            value={scope}
            onChange={(v) => st.set({ scope: v })}
            options={[
              ["all", "All"],
              ["projects", "In projects"],
            ]}
          />
        );
      case "missing":
        return <SwitchField label={!inPopover && compactHere ? "Missing" : "Missing only"} checked={f.missingOnly} onChange={(v) => st.set({ missingOnly: v })} />;
      case "tags":
        return <TagFilter vocab={vocab} compact={!inPopover && compactHere} />;
      case "used":
        return <UsedIn compact={!inPopover && compactHere} inPopover={inPopover} />;
      case "hidden":
        return <SwitchField label="Show hidden" checked={st.showHidden} onChange={(v) => st.set({ showHidden: v })} />;
      case "shuffle":
        return (
          <span className="flex items-center gap-2">
            <button type="button" className={`nd-btn nd-btn--sm ${shuffling ? "ndx-btn--active" : ""}`} aria-pressed={shuffling} onClick={() => st.setShuffle(!shuffling)}>
              <Shuffle aria-hidden="true" />
              Shuffle
            </button>
            {shuffling && (
              <button type="button" className="nd-btn nd-btn--sm" onClick={st.reroll}>
                Re-roll
              </button>
            )}
          </span>
        );
      default:
        return null;
    }
  };

  const entries: FitEntry[] = items.map((i) => ({
    item: i,
    bar: (compact) => control(i.id, false, compact),
    folded: () => control(i.id, true),
    active: i.on,
  }));
  return (
    <FittedToolbar
      label="Sample filters"
      search={(w) => <FilterField label="Filter samples" value={st.text} onChange={(text) => st.set({ text })} width={w} />}
      entries={entries}
      options={{ gap: 8, searchFullWidth: 224, searchFloor: 140, searchMax: 224, fixedWidth: inPlaylist ? 102 : 0, menuWidth: 112 }}
      end={inPlaylist ? columnsMenu : undefined}
    />
  );
}

function UsedIn({ compact, inPopover }: { compact: boolean; inPopover: boolean }) {
  const st = useSamplesTableStore();
  const value = effectiveSampleFilters(st).minProjects;
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label className="flex shrink-0 items-center gap-1.5 text-body text-ink-muted">
      <span>{inPopover ? "Used in at least" : compact ? "≥" : "Used in ≥"}</span>
      <input
        type="number"
        min={1}
        aria-label="Minimum projects"
        className="nd-input ndx-input--sm w-14 tabular-nums"
        value={draft ?? String(value)}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => {
          if (draft !== null) st.set({ minProjects: Number(draft.trim() === "" ? NaN : draft) });
          setDraft(null);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") (e.target as HTMLInputElement).blur();
        }}
      />
      {!compact && <span>{value === 1 ? "project" : "projects"}</span>}
    </label>
  );
}

// ---- the tag filter and its dialogs -----------------------------------------------------

type TagDialog = { kind: "rename" | "delete"; tag: TagVocabEntryDto } | null;

function TagFilter({ vocab, compact }: { vocab: TagVocabEntryDto[]; compact: boolean }) {
  const st = useSamplesTableStore();
  const chosen = effectiveSampleFilters(st).tags;
  const host = usePortalHost();
  const [dialog, setDialog] = useState<TagDialog>(null);
  const n = chosen.length;
  const full = n >= MAX_FILTER_TAGS;
  const toggle = (slug: string, on: boolean) => st.set({ tags: on ? [...chosen, slug] : chosen.filter((t) => t !== slug) });
  return (
    <>
      <Popover.Root>
        <Popover.Trigger className={`nd-btn nd-btn--sm ${n > 0 ? "ndx-btn--active" : ""}`} aria-label={n > 0 ? `Tags, ${n} on` : "Tags"}>
          <Tags aria-hidden="true" />
          {!compact && "Tags"}
          {n > 0 && <span className="nd-count">{n}</span>}
        </Popover.Trigger>
        <Popover.Portal container={host}>
          <Popover.Positioner side="bottom" align="start" sideOffset={6}>
            <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup flex max-h-96 w-72 flex-col gap-2 p-2 text-body" aria-label="Tag filter">
              <div className="flex items-center justify-between gap-2">
                <span className="nd-label">Match</span>
                <Segmented
                  label="Match"
                  value={st.tagMode}
                  onChange={(v) => st.set({ tagMode: v })}
                  options={[
                    ["all", "All"],
                    ["any", "Any"],
                  ]}
                />
                {n > 0 && (
                  <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={() => st.set({ tags: [] })}>
                    Clear
                  </button>
                )}
              </div>
              {vocab.length === 0 ? (
                <p className="p-2 text-ink-muted">No tags yet.</p>
              ) : (
                <ul className="flex min-h-0 flex-col overflow-y-auto">
                  {vocab.map((t) => {
                    const on = chosen.includes(t.slug);
                    const off = !on && full;
                    return (
                      <li key={t.slug} className="flex items-center gap-2 rounded-sm px-1.5 py-1 hover:bg-raised">
                        <label className="flex min-w-0 flex-1 cursor-pointer items-center gap-2" data-tip={off ? "A filter can name at most 32 tags" : undefined}>
                          <input type="checkbox" checked={on} disabled={off} onChange={(e) => toggle(t.slug, e.target.checked)} />
                          <span className="truncate text-ink">{t.slug}</span>
                          <span className="shrink-0 text-[12px] text-ink-muted tabular-nums">
                            {t.samples.toLocaleString()}
                            {t.detached > 0 && ` · ${t.detached.toLocaleString()} gone`}
                          </span>
                        </label>
                        <TagMenu tag={t} onPick={setDialog} />
                      </li>
                    );
                  })}
                </ul>
              )}
            </Popover.Popup>
          </Popover.Positioner>
        </Popover.Portal>
      </Popover.Root>
      <TagDialogs dialog={dialog} onClose={() => setDialog(null)} vocab={vocab} />
    </>
  );
}

function TagMenu({ tag, onPick }: { tag: TagVocabEntryDto; onPick: (d: TagDialog) => void }) {
  const host = usePortalHost();
  const item = "cursor-default rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";
  return (
    <Menu.Root>
      <Menu.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-xs" aria-label={`Actions for tag ${tag.slug}`}>
        <MoreHorizontal aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={4}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-52 p-1 text-body">
            <Menu.Item className={item} disabled={!tag.renameable} onClick={() => onPick({ kind: "rename", tag })}>
              Rename everywhere…
            </Menu.Item>
            <Menu.Item className={item} onClick={() => onPick({ kind: "delete", tag })}>
              Delete from every sample…
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

function TagDialogs({ dialog, onClose, vocab }: { dialog: TagDialog; onClose: () => void; vocab: TagVocabEntryDto[] }) {
  const host = usePortalHost();
  const qc = useQueryClient();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const tag = dialog?.tag;
  void vocab;

  const close = () => {
    setName("");
    setRefusal(null);
    setBusy(false);
    onClose();
  };

  const rename = async () => {
    if (!tag) return;
    const typed = name.trim();
    if (typed === "" || typed === tag.slug) return close();
    setBusy(true);
    try {
      const next = await runWrite(qc, "tagRename", tag.slug, typed);
      const s = useSamplesTableStore.getState();
      const list = (next as TagVocabEntryDto[] | null) ?? [];
      s.rewriteSavedTags(carryRename(s.tags, tag.slug, typed, list.map((t) => t.slug)));
      close();
    } catch (e) {
      setRefusal(errorSentence(e).sentence);
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!tag) return;
    setBusy(true);
    try {
      await runWrite(qc, "tagDelete", tag.slug);
      const s = useSamplesTableStore.getState();
      if (tag.tier === "user" && s.tags.includes(tag.slug)) s.rewriteSavedTags(s.tags.filter((t) => t !== tag.slug));
      close();
    } catch (e) {
      showError(e);
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open={dialog !== null} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal container={host}>
        <Dialog.Backdrop className="ndx-scrim fixed inset-0 z-40" />
        <Dialog.Popup className="ndx-floating ndx-floating--panel reveal-pop fixed top-1/2 left-1/2 z-50 flex w-[440px] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 p-5 text-body">
          {dialog?.kind === "rename" && tag && (
            <form
              className="flex flex-col gap-4"
              onSubmit={(e) => {
                e.preventDefault();
                void rename();
              }}
            >
              <Dialog.Title className="nd-title text-ink">Rename “{tag.slug}” everywhere</Dialog.Title>
              <label className="flex flex-col gap-1.5">
                <span className="nd-label">New name</span>
                <input className="nd-input" autoFocus maxLength={48} value={name} onChange={(e) => setName(e.target.value)} aria-label="New name" />
                {refusal && (
                  <span className="text-[12px] text-loss" role="alert">
                    {refusal}
                  </span>
                )}
              </label>
              <Dialog.Description className="text-ink-muted">{renameText(tag.samples, tag.detached)}</Dialog.Description>
              <div className="flex justify-end gap-2">
                <Dialog.Close className="nd-btn nd-btn--sm">Cancel</Dialog.Close>
                <button type="submit" className="nd-btn nd-btn--primary nd-btn--sm" disabled={busy}>
                  Rename
                </button>
              </div>
            </form>
          )}
          {dialog?.kind === "delete" && tag && (
            <>
              <Dialog.Title className="nd-title text-ink">Delete your “{tag.slug}” tag?</Dialog.Title>
              <Dialog.Description className="text-ink-muted">{deleteText(tag)}</Dialog.Description>
              <div className="flex justify-end gap-2">
                <Dialog.Close className="nd-btn nd-btn--sm">Cancel</Dialog.Close>
                <button type="button" className="nd-btn ndx-btn--destructive nd-btn--sm" disabled={busy} onClick={() => void remove()}>
                  Delete
                </button>
              </div>
            </>
          )}
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
