// The inspector of the selected sample: the player strip, its label line and
// tags, four readouts, the note, the file facts and the clips that use it.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { FolderOpen, X } from "lucide-react";
import { useEffect, useState } from "react";
import type { RankedSampleDto, SamplePageDto, SampleUseDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useSampleLabel, useSamplePreview, useSampleUses } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { runWrite } from "../../core/writes";
import { displayName, shortenPath } from "../../core/format";
import { NotesSection } from "../../components/inspector/NotesSection";
import { InspectorHeader, InspectorList, InspectorListRow, InspectorRow, InspectorSection, ReadoutBand, ReadoutCard, TagAdder } from "../../components/inspector/parts";
import { MarkButtons, RowActionButton } from "../../components/list/ListParts";
import { AddToPlaylistMenu } from "../../components/list/PlaylistMenus";
import { useUiStore } from "../../state/ui";
import { formatBpm, formatLength, keyBpmTip, labelLine, MAX_USER_TAGS, roleText, trackText } from "./model";
import { sorterText } from "../../components/filing/words";
import { SampleFilingMenu } from "../../components/filing/SampleFilingMenu";
import { SamplePlayerStrip } from "./PlayerStrip";
import { markSample, NOT_ON_DISK_REVEAL, revealSample } from "./SamplesPage";
import { REVEAL } from "../../core/platform";

const FOUND_TIP = "Quorvelle found this one. To disagree with what it called this sound, use File this under…";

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
  const name = displayName(row?.file_name ?? preview.data?.file_name ?? fileOf(firstRaw) ?? "—");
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
            <AddToPlaylistMenu kind="samples" entityId={id} label={name} size="sm" />
            <SampleFilingMenu sampleId={id} label={`File ${name} under…`} size="sm" />
            {row ? (
              <MarkButtons name={name} starred={row.starred} hidden={row.hidden} size="sm" onMark={(m) => void markSample(row, m)} />
            ) : (
              <>
                <RowActionButton label="Star" size="sm" icon={<span aria-hidden="true">☆</span>} disabledReason="Not loaded yet" />
                <RowActionButton label="Hide" size="sm" icon={<span aria-hidden="true">–</span>} disabledReason="Not loaded yet" />
              </>
            )}
            <RowActionButton label={REVEAL} size="sm" icon={<FolderOpen aria-hidden="true" />} disabledReason={path ? null : NOT_ON_DISK_REVEAL} onClick={() => revealSample(path)} />
          </>
        }
      />
      <SamplePlayerStrip id={id} name={name} path={row ? row.resolved_path : undefined} />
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
                {trackText(u.track_idx)} · {roleText(u.role)} · {u.exists_on_disk ? "on disk" : <span className="ndx-chip text-caution">missing</span>}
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
