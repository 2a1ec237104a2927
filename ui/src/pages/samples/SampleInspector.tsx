// The inspector of the selected sample: the player strip, its label line and
// tags, four readouts, the note, the file facts and the clips that use it.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { FolderOpen, X } from "lucide-react";
import { useEffect, useState } from "react";
import { seekPlayback } from "../../audio/AudioPlayer";
import { DOWNLOADING, FILE_STATE_TEXT, WAITING_FOR_PERMISSION, WAITING_FOR_PERMISSION_HINT } from "../../audio/failure";
import { useAudioPlayer } from "../../audio/hooks";
import type { RankedSampleDto, SamplePageDto, SamplePreviewDto, SampleUseDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useSampleLabel, useSamplePreview, useSampleUses } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { runWrite } from "../../core/writes";
import { formatBytes, shortenPath } from "../../core/format";
import { NotesSection } from "../../components/inspector/NotesSection";
import { InspectorHeader, InspectorList, InspectorListRow, InspectorRow, InspectorSection, ReadoutBand, ReadoutCard, TagAdder } from "../../components/inspector/parts";
import { MarkButtons, RowActionButton } from "../../components/list/ListParts";
import { AddToPlaylistMenu } from "../../components/list/PlaylistMenus";
import { useUiStore } from "../../state/ui";
import { countingStatus, formatBpm, formatLength, keyBpmTip, labelLine, MAX_USER_TAGS, playDisabled, sorterText, stripFor } from "./model";
import { NOT_ON_DISK_PLAY, SamplePlayButton } from "./SamplePlayButton";
import { markSample, NOT_ON_DISK_REVEAL, revealSample } from "./SamplesPage";

const FOUND_TIP = "Quorvelle found this one. To disagree with what it called this sound, use File this under…";
const NO_ACCESS_DETAIL =
  "macOS isn't letting Quorvelle read this file. Allow Quorvelle under System Settings ▸ Privacy & Security ▸ Files & Folders, then press play again.";
const SLOW_PREVIEW_MS = 1_000;

/** Of every cached samples page, the most recently updated one that holds the id. */
export function findCachedSample(qc: QueryClient, id: number): RankedSampleDto | null {
  let best: RankedSampleDto | null = null;
  let at = -1;
  for (const q of qc.getQueryCache().findAll({ queryKey: ["samples"] })) {
    const row = (q.state.data as SamplePageDto | undefined)?.rows?.find((r) => r.sample_id === id);
    if (row && q.state.dataUpdatedAt > at) {
      best = row;
      at = q.state.dataUpdatedAt;
    }
  }
  return best;
}

/** The sample's row from the list caches; the last one found stays while the caches refill, so the panel never flickers. */
export function useCachedSampleRow(id: number | null): RankedSampleDto | null {
  const qc = useQueryClient();
  const [kept, setKept] = useState<{ id: number; row: RankedSampleDto } | null>(null);
  useEffect(() => {
    if (id === null) return;
    const look = () => {
      const row = findCachedSample(qc, id);
      if (row) setKept((k) => (k && k.id === id && k.row === row ? k : { id, row }));
    };
    look();
    return qc.getQueryCache().subscribe(look);
  }, [qc, id]);
  return kept && kept.id === id ? kept.row : null;
}

export function SampleInspector({ id }: { id: number | null }) {
  if (id === null)
    return (
      <div className="p-4">
        <div className="nd-empty ndx-empty--compact">Select a sample.</div>
      </div>
    );
  return <SampleDetail key={id} id={id} />;
}

const folderOf = (path: string | null | undefined) => (path && path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : null);
const fileOf = (path: string | null | undefined) => (path ? (path.split("/").pop() ?? path) : null);

function SampleDetail({ id }: { id: number }) {
  const row = useCachedSampleRow(id);
  const uses = useSampleUses(id);
  const preview = useSamplePreview(id);
  const label = useSampleLabel(id);
  const firstRaw = uses.data?.[0]?.raw_path ?? null;
  const name = row?.file_name ?? preview.data?.file_name ?? fileOf(firstRaw) ?? "—";
  const path = row?.resolved_path ?? null;
  const folder = folderOf(path ?? firstRaw);
  const sorter = row ? sorterText(row) : "";
  const key = row?.key_label ?? label.data?.key_label ?? null;
  const bpm = row?.bpm ?? label.data?.bpm ?? null;
  const keyBpm = key || bpm !== null ? [key, bpm !== null ? formatBpm(bpm) : null].filter(Boolean).join(" · ") : "—";
  const tip = keyBpmTip(label.data?.key_source ?? null, label.data?.bpm_source ?? null, key !== null, bpm !== null);
  const clipCount = row ? row.use_count : (uses.data?.length ?? 0);
  return (
    <div className="flex flex-col p-4 pb-8" data-testid="sample-inspector">
      <InspectorHeader
        title={name}
        actions={
          <>
            <AddToPlaylistMenu kind="samples" entityId={id} label={name} />
            {row ? (
              <MarkButtons name={name} starred={row.starred} hidden={row.hidden} size="sm" onMark={(m) => void markSample(row, m)} />
            ) : (
              <>
                <RowActionButton label="Star" size="sm" icon={<span aria-hidden="true">☆</span>} disabledReason="Not loaded yet" />
                <RowActionButton label="Hide" size="sm" icon={<span aria-hidden="true">–</span>} disabledReason="Not loaded yet" />
              </>
            )}
            <RowActionButton label="Reveal in Finder" size="sm" icon={<FolderOpen aria-hidden="true" />} disabledReason={path ? null : NOT_ON_DISK_REVEAL} onClick={() => revealSample(path)} />
          </>
        }
      />
      <PlayerStrip id={id} name={name} row={row} preview={preview.data} previewFetching={preview.isFetching} previewUpdatedAt={preview.dataUpdatedAt} refetch={() => void preview.refetch()} />
      <p className="mt-4 text-body text-ink-muted" data-testid="label-line">
        {labelLine(label.data, sorter)}
      </p>
      <TagChips id={id} tags={label.data?.tags ?? []} />
      <div className="mt-4">
        <ReadoutBand>
          <ReadoutCard label="Clips" value={row ? row.use_count.toLocaleString() : "—"} />
          <ReadoutCard label="Projects" value={row ? row.project_count.toLocaleString() : "—"} />
          <ReadoutCard label="Length" size="sm" value={formatLength(row?.duration_seconds ?? preview.data?.duration_seconds)} />
          <ReadoutCard label="Key / BPM" size="sm" value={keyBpm} title={tip ?? undefined} tabular={false} />
        </ReadoutBand>
      </div>
      <NotesSection address={{ kind: "sample", sampleId: id }} />
      <InspectorSection title="File">
        <InspectorRow label="Folder" value={folder ? <span title={folder}>{shortenPath(folder, 2)}</span> : "—"} />
        <InspectorRow label="On disk" last value={row ? row.exists_on_disk ? "Yes" : <span className="ndx-chip text-caution">No</span> : "—"} />
      </InspectorSection>
      <UsedIn uses={uses.data} count={clipCount} />
    </div>
  );
}

function UsedIn({ uses, count }: { uses: SampleUseDto[] | undefined; count: number }) {
  const selectProject = useUiStore((s) => s.selectProject);
  const setPage = useUiStore((s) => s.setPage);
  const list = uses ?? [];
  return (
    <InspectorSection title="Used in" count={count} unit={count === 1 ? "clip" : "clips"}>
      <InspectorList count={list.length} empty="Not used yet.">
        {list.map((u, i) => (
          <InspectorListRow
            key={`${u.project_id}-${i}`}
            last={i === list.length - 1}
            primary={u.project_name}
            trailing={
              <span className="text-[12px]">
                track {u.track_idx ?? "?"} · {u.role} · {u.exists_on_disk ? "on disk" : <span className="ndx-chip text-caution">missing</span>}
              </span>
            }
            onClick={() => {
              selectProject(u.project_id);
              setPage("projects");
            }}
          />
        ))}
      </InspectorList>
    </InspectorSection>
  );
}

function TagChips({ id, tags }: { id: number; tags: { slug: string; source: string; tier?: string }[] }) {
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const isMine = (t: { source: string; tier?: string }) => t.source === "user" || t.tier === "user";
  const mine = tags.filter(isMine);
  const found = tags.filter((t) => !isMine(t));
  const full = mine.length >= MAX_USER_TAGS;
  const run = async (fn: "sampleTagAdd" | "sampleTagRemove", slug: string) => {
    setBusy(true);
    try {
      await runWrite(qc, fn, id, slug);
      await qc.invalidateQueries({ queryKey: queryKeys.sampleLabel(id) });
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="mt-3 flex flex-wrap items-center gap-1.5" aria-label="Tags">
      {mine.map((t) => (
        <span key={t.slug} className="ndx-chip gap-1" aria-label={`Tagged ${t.slug} — you added this one`}>
          {t.slug}
          <button type="button" aria-label={`Remove tag ${t.slug}`} disabled={busy} className="text-ink-muted hover:text-ink disabled:opacity-50" onClick={() => void run("sampleTagRemove", t.slug)}>
            <X className="size-3" aria-hidden="true" />
          </button>
        </span>
      ))}
      {found.map((t) => (
        <span key={t.slug} className="ndx-chip ndx-chip--found" aria-label={`Tagged ${t.slug} — Quorvelle found this one`} data-tip={FOUND_TIP} title={FOUND_TIP}>
          {t.slug}
        </span>
      ))}
      <TagAdder busy={busy} full={full} fullTip="A sample can carry at most 32 of your own tags" onAdd={(t) => void run("sampleTagAdd", t)} />
    </section>
  );
}

/** True once the preview has been loading for a second: the system may be asking for folder access. */
function useSlow(fetching: boolean): boolean {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!fetching) {
      const t = setTimeout(() => setSlow(false), 0);
      return () => clearTimeout(t);
    }
    const t = setTimeout(() => setSlow(true), SLOW_PREVIEW_MS);
    return () => clearTimeout(t);
  }, [fetching]);
  return slow && fetching;
}

function PlayerStrip({
  id,
  name,
  row,
  preview,
  previewFetching,
  previewUpdatedAt,
  refetch,
}: {
  id: number;
  name: string;
  row: RankedSampleDto | null;
  preview: SamplePreviewDto | undefined;
  previewFetching: boolean;
  previewUpdatedAt: number;
  refetch: () => void;
}) {
  const player = useAudioPlayer();
  const isCurrent = player.sampleId === id;
  const downloading = isCurrent && player.status === "fetching";
  const justFetched = player.fetchedId === id;
  const errorAt = isCurrent ? player.errorAt : null;
  const [drag, setDrag] = useState<number | null>(null);
  const slow = useSlow(previewFetching && !downloading);

  // Every new playback error reads the file's state again before saying why.
  useEffect(() => {
    if (errorAt !== null) refetch();
  }, [errorAt]); // eslint-disable-line react-hooks/exhaustive-deps

  const status = preview?.status ?? null;
  const counting = countingStatus(status, downloading, justFetched);
  const strip = stripFor({
    preview: status,
    extension: preview?.extension ?? null,
    isCurrent,
    downloading,
    justFetched,
    error: isCurrent ? player.error : null,
    previewSinceError: errorAt !== null && previewUpdatedAt > errorAt,
    previewSlow: slow,
  });
  const disabled = playDisabled(counting) || (row !== null && !row.resolved_path) ? NOT_ON_DISK_PLAY : null;
  const hatched = !downloading && (counting !== null || strip.kind === "failure");
  const duration = isCurrent && player.duration > 0 ? player.duration : (preview?.duration_seconds ?? 0);
  const position = drag ?? (isCurrent ? player.currentTime : 0);
  const reveal = row?.resolved_path ?? null;

  let body;
  if (strip.kind === "downloading") {
    const size = player.fetch?.totalBytes ?? preview?.size ?? null;
    body = (
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <span className="shrink-0 text-ink-muted">
          {DOWNLOADING}
          {size !== null && ` ${formatBytes(size)}`}
        </span>
        <div role="progressbar" aria-label={`Downloading ${name}`} className="relative h-1 flex-1 overflow-hidden rounded-full bg-raised">
          <span className="absolute inset-y-0 left-0 w-1/3 animate-pulse rounded-full bg-ink-muted" />
        </div>
      </div>
    );
  } else if (strip.kind === "failure") {
    const f = strip.failure;
    body = (
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <span className={`min-w-0 flex-1 truncate ${f.tone === "loss" ? "text-loss" : f.tone === "caution" ? "text-caution" : "text-ink-muted"}`} title={f.detail}>
          {f.text}
        </span>
        {f.reveal && reveal && (
          <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => revealSample(reveal)}>
            Reveal in Finder
          </button>
        )}
      </div>
    );
  } else if (strip.kind === "waiting") {
    body = (
      <span className="min-w-0 flex-1 truncate text-ink-muted" title={WAITING_FOR_PERMISSION_HINT} data-tip={WAITING_FOR_PERMISSION_HINT}>
        {WAITING_FOR_PERMISSION}
      </span>
    );
  } else if (strip.kind === "status") {
    body = (
      <div className="flex min-w-0 flex-1 items-center gap-2">
        {strip.status === "no_access" ? (
          <span className="ndx-chip text-caution" title={NO_ACCESS_DETAIL}>
            {FILE_STATE_TEXT.no_access}
          </span>
        ) : (
          <span className="min-w-0 flex-1 truncate text-ink-muted">{FILE_STATE_TEXT[strip.status]}</span>
        )}
        {strip.status === "cloud_legacy" && reveal && (
          <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => revealSample(reveal)}>
            Reveal in Finder
          </button>
        )}
      </div>
    );
  } else {
    body = (
      <div className="flex min-w-0 flex-1 items-center gap-2">
        <input
          type="range"
          aria-label="Position"
          className="min-w-0 flex-1"
          min={0}
          max={duration > 0 ? duration : 1}
          step={0.01}
          value={position}
          onChange={(e) => setDrag(Number(e.target.value))}
          onPointerUp={() => {
            if (drag !== null && isCurrent) seekPlayback(drag);
            setDrag(null);
          }}
          onKeyUp={() => {
            if (drag !== null && isCurrent) seekPlayback(drag);
            setDrag(null);
          }}
        />
        <span className="shrink-0 text-[12px] text-ink-muted tabular-nums">
          {formatLength(position)} / {formatLength(duration)}
        </span>
      </div>
    );
  }
  return (
    <div
      className="mt-4 flex h-10 items-center gap-2 rounded-md border border-hairline px-2 text-body"
      data-testid="player-strip"
      data-strip={strip.kind}
      style={hatched ? { backgroundImage: "repeating-linear-gradient(135deg, transparent 0 6px, var(--nd-hairline) 6px 7px)" } : undefined}
    >
      <SamplePlayButton
        id={id}
        name={name}
        size="sm"
        disabledReason={disabled}
        onPress={() => {
          if (counting === "no_access" || counting === "unreadable") refetch();
        }}
      />
      {body}
    </div>
  );
}
