// The player strip of a sample: its play button, then a seek slider with the
// position, or what stands in the way of playing it (a download, a missing
// file, macOS asking for access, the last playback failure).

import { useEffect, useState } from "react";
import { seekPlayback } from "../../audio/AudioPlayer";
import { DOWNLOADING, FILE_STATE_TEXT, WAITING_FOR_PERMISSION, WAITING_FOR_PERMISSION_HINT, type PlaybackFailure } from "../../audio/failure";
import { useSamplePlayer } from "../../audio/hooks";
import { formatBytes } from "../../core/format";
import { useSamplePreview } from "../../core/queries";
import { countingStatus, formatLength, playDisabled, stripFor, type Strip } from "./model";
import { NOT_ON_DISK_PLAY, SamplePlayButton } from "./SamplePlayButton";
import { revealSample } from "./SamplesPage";
import { REVEAL, WORDS } from "../../core/platform";

const NO_ACCESS_DETAIL =
  `${WORDS.system} isn't letting Quorvelle read this file. ${WORDS.allowRead}, then press play again.`;
const SLOW_PREVIEW_MS = 1_000;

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

function DownloadingBody({ name, size }: { name: string; size: number | null }) {
  return (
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
}

function FailureBody({ failure: f, reveal }: { failure: PlaybackFailure; reveal: string | null }) {
  return (
    <div className="flex min-w-0 flex-1 items-center gap-2">
      <span className={`min-w-0 flex-1 truncate ${f.tone === "loss" ? "text-loss" : f.tone === "caution" ? "text-caution" : "text-ink-muted"}`} title={f.detail}>
        {f.text}
      </span>
      {f.reveal && reveal && (
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => revealSample(reveal)}>
          {REVEAL}
        </button>
      )}
    </div>
  );
}

function StatusBody({ status, reveal }: { status: Extract<Strip, { kind: "status" }>["status"]; reveal: string | null }) {
  return (
    <div className="flex min-w-0 flex-1 items-center gap-2">
      {status === "no_access" ? (
        <span className="ndx-chip text-caution" title={NO_ACCESS_DETAIL}>
          {FILE_STATE_TEXT.no_access}
        </span>
      ) : (
        <span className="min-w-0 flex-1 truncate text-ink-muted">{FILE_STATE_TEXT[status]}</span>
      )}
      {status === "cloud_legacy" && reveal && (
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => revealSample(reveal)}>
          {REVEAL}
        </button>
      )}
    </div>
  );
}

/** The seek slider: dragging moves only the shown position; letting go seeks the playing sample there. */
function SeekBody({ duration, position, drag, setDrag, isCurrent }: { duration: number; position: number; drag: number | null; setDrag: (d: number | null) => void; isCurrent: boolean }) {
  const release = () => {
    if (drag !== null && isCurrent) seekPlayback(drag);
    setDrag(null);
  };
  return (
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
        onPointerUp={release}
        onKeyUp={release}
      />
      <span className="shrink-0 text-[12px] text-ink-muted tabular-nums">
        {formatLength(position)} / {formatLength(duration)}
      </span>
    </div>
  );
}

/**
 * The player strip of one sample. `path` is the sample's resolved path: null
 * when it has none, undefined while that is not known yet.
 */
export function SamplePlayerStrip({ id, name, path }: { id: number; name: string; path: string | null | undefined }) {
  const previewQuery = useSamplePreview(id);
  const preview = previewQuery.data;
  const previewFetching = previewQuery.isFetching;
  const previewUpdatedAt = previewQuery.dataUpdatedAt;
  const refetch = () => void previewQuery.refetch();
  const player = useSamplePlayer(id);
  const { isCurrent, justFetched } = player;
  const downloading = isCurrent && player.status === "fetching";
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
    stalled: player.stalled,
  });
  const disabled = playDisabled(counting) || (path !== undefined && !path) ? NOT_ON_DISK_PLAY : null;
  const hatched = !downloading && (counting !== null || strip.kind === "failure");
  const duration = isCurrent && player.duration > 0 ? player.duration : (preview?.duration_seconds ?? 0);
  const position = drag ?? (isCurrent ? player.currentTime : 0);
  const reveal = path ?? null;

  let body;
  if (strip.kind === "downloading") body = <DownloadingBody name={name} size={player.fetch?.totalBytes ?? preview?.size ?? null} />;
  else if (strip.kind === "failure") body = <FailureBody failure={strip.failure} reveal={reveal} />;
  else if (strip.kind === "waiting") {
    body = (
      <span className="min-w-0 flex-1 truncate text-ink-muted" title={WAITING_FOR_PERMISSION_HINT} data-tip={WAITING_FOR_PERMISSION_HINT}>
        {WAITING_FOR_PERMISSION}
      </span>
    );
  } else if (strip.kind === "status") body = <StatusBody status={strip.status} reveal={reveal} />;
  else body = <SeekBody duration={duration} position={position} drag={drag} setDrag={setDrag} isCurrent={isCurrent} />;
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
