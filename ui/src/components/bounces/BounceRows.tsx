// The rows of the bounce views: a bounce with its play button, lines and
// menu, the scrubber of the playing bounce, and a suggestion to answer.

import { Menu } from "@base-ui/react/menu";
import { useQueryClient } from "@tanstack/react-query";
import { MoreHorizontal, Pause, Play } from "lucide-react";
import { forwardRef, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { getPlaybackState, seekPlayback, subscribePlayback } from "../../audio/AudioPlayer";
import { usePlayingBounceId, usePlaybackStatus } from "../../audio/hooks";
import { api } from "../../core/api";
import { refreshBounceViews } from "../../core/cache";
import type { BounceDto, BounceSuggestionDto, MatchReasonDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { displayName, formatDay, formatLength } from "../../core/format";
import { RowActionButton } from "../list/ListParts";
import { usePortalHost } from "../ui/portalHost";
import { forgetBounce, useBounceDialogs, useBouncePlay, useSuggestionAnswers } from "./actions";
import { bounceSubLine, chipLeft, dateAndLength, hoverTime, isMissing, isReachable, isSoftMatch, reasonsLine, seekBy, stemsText } from "./text";
import { REVEAL } from "../../core/platform";

export function MatchReasons({ reasons, negatives = false, max = 2 }: { reasons: readonly MatchReasonDto[]; negatives?: boolean; max?: number }) {
  const r = reasonsLine(reasons, negatives, max);
  if (!r) return null;
  return (
    <span className="block max-w-full truncate text-[12px] text-ink-muted tabular-nums" title={r.tooltip}>
      {r.line}
    </span>
  );
}

export function PlayBounceButton({ bounce, play, disabled, label }: { bounce: BounceDto; play: () => void; disabled?: boolean; label?: string }) {
  const playingId = usePlayingBounceId();
  const status = usePlaybackStatus();
  const playing = playingId === bounce.id && status === "playing";
  const name = label ?? bounce.file_name;
  const reason = disabled ? (bounce.drive_away ? "On a drive that isn't connected" : "File moved or deleted") : null;
  return (
    <RowActionButton
      label={`${playing ? "Pause" : "Play"} ${name}`}
      tooltip={playing ? "Pause" : "Play"}
      size="xs"
      pressed={playing}
      icon={playing ? <Pause aria-hidden="true" /> : <Play aria-hidden="true" />}
      disabledReason={reason}
      onClick={play}
    />
  );
}

const usePosition = () => useSyncExternalStore(subscribePlayback, () => getPlaybackState().currentTime);
const useDuration = () => useSyncExternalStore(subscribePlayback, () => getPlaybackState().duration);
const CHIP_W = 84;

/** Elapsed time, a track to seek on, and the total. */
export function BounceScrubber({ bounce }: { bounce: BounceDto }) {
  const position = usePosition();
  const duration = useDuration();
  const total = duration > 0 ? duration : (bounce.duration_seconds ?? 0);
  const [drag, setDrag] = useState<number | null>(null);
  const [hover, setHover] = useState<{ x: number; width: number } | null>(null);
  const [pressed, setPressed] = useState(false);
  const value = drag ?? position;
  const commit = () => {
    if (drag !== null) seekPlayback(drag);
    setDrag(null);
    setPressed(false);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const to = seekBy(value, e.key, total);
    if (to === null || total <= 0) return;
    e.preventDefault();
    seekPlayback(to);
  };
  const chipShown = hover && !pressed && drag === null && total > 0;
  return (
    <div className="flex items-center gap-2 py-1 pl-8 text-[12px] text-ink-muted tabular-nums" data-testid="bounce-scrubber">
      <span>{formatLength(value)}</span>
      <div
        className="relative flex-1"
        onPointerMove={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          const z = r.width / (e.currentTarget.offsetWidth || r.width);
          setHover({ x: (e.clientX - r.left) / z, width: e.currentTarget.offsetWidth || r.width });
        }}
        onPointerLeave={() => setHover(null)}
        onPointerDown={() => setPressed(true)}
        onPointerUp={() => setPressed(false)}
      >
        <input
          type="range"
          className="w-full accent-[var(--accent)]"
          aria-label={`Position in ${bounce.file_name}`}
          min={0}
          max={total > 0 ? total : 1}
          step={0.01}
          disabled={total <= 0}
          value={Math.min(value, total > 0 ? total : 1)}
          onChange={(e) => setDrag(Number(e.target.value))}
          onPointerUp={commit}
          onKeyUp={(e) => e.key !== "Tab" && drag !== null && commit()}
          onKeyDown={onKey}
          onBlur={() => drag !== null && commit()}
        />
        {chipShown && (
          <span aria-hidden="true" className="pointer-events-none absolute -top-6" style={{ left: chipLeft(hover.x, CHIP_W, hover.width), width: CHIP_W }}>
            <span className="block rounded-sm border border-hairline bg-raised px-1 text-center text-ink">
              {formatLength(hoverTime(hover.x, hover.width, total))} / {formatLength(total)}
            </span>
          </span>
        )}
        {chipShown && <span aria-hidden="true" className="pointer-events-none absolute top-0 h-full w-px bg-ink-muted" style={{ left: hover.x }} />}
      </div>
      <span>{formatLength(total > 0 ? total : null)}</span>
    </div>
  );
}

function Actions({ bounce, projectId }: { bounce: BounceDto; projectId: number | null }) {
  const host = usePortalHost();
  const qc = useQueryClient();
  const openLink = useBounceDialogs((s) => s.openLink);
  const answers = useSuggestionAnswers();
  const missing = isMissing(bounce);
  const item = "flex cursor-default rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";
  return (
    <Menu.Root>
      <Menu.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-xs" aria-label={`Actions for ${bounce.file_name}`}>
        <MoreHorizontal aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={4}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-52 p-1 text-body">
            {isReachable(bounce) && (
              <Menu.Item className={item} onClick={() => void api.bounceReveal(bounce.id).catch((e: unknown) => showError(e))}>
                {REVEAL}
              </Menu.Item>
            )}
            {!missing && (
              <Menu.Item className={item} onClick={() => openLink(bounce.id, projectId)}>
                Move to another project…
              </Menu.Item>
            )}
            {isSoftMatch(bounce) && (
              <Menu.Item className={item} disabled={answers.busy} onClick={() => void answers.notFromThisSet(bounce.id)}>
                Not from this set
              </Menu.Item>
            )}
            <Menu.Item className={item} onClick={() => void forgetBounce(bounce.id, qc)}>
              {missing ? "Forget" : "Not a bounce"}
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

function ConfirmLine({ bounce, projectId, projectName }: { bounce: BounceDto; projectId: number; projectName: string }) {
  const qc = useQueryClient();
  const openLink = useBounceDialogs((s) => s.openLink);
  const [sending, setSending] = useState(false);
  const yes = () => {
    setSending(true);
    api
      .bounceLinkConfirm(bounce.id)
      .then(() => toast.success("Kept with this set."))
      .catch((e: unknown) => showError(e))
      .finally(() => {
        setSending(false);
        void refreshBounceViews(qc);
      });
  };
  return (
    <div className="flex flex-wrap items-center gap-2 pt-1 pl-8 text-[12px]">
      <span className="text-ink">Is this a bounce of {projectName}?</span>
      <button type="button" className="nd-btn nd-btn--sm ndx-btn--xs" disabled={sending} onClick={yes}>
        Yes
      </button>
      <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => openLink(bounce.id, projectId)}>
        Link elsewhere…
      </button>
    </div>
  );
}

/**
 * One bounce. `scrubFor` lists the bounces whose playing shows the scrubber
 * under this row (a leader's whole group); `name` replaces the file name
 * (a leader's disclosure).
 */
export function BounceRow({
  bounce,
  projectId,
  projectName,
  nested = false,
  scrubFor,
  name,
}: {
  bounce: BounceDto;
  projectId: number;
  projectName: string;
  nested?: boolean;
  scrubFor?: readonly BounceDto[];
  name?: ReactNode;
}) {
  const { line, play } = useBouncePlay(bounce.id);
  const playingId = usePlayingBounceId();
  const status = usePlaybackStatus();
  const sub = bounceSubLine(bounce, line);
  const holders = nested ? [] : (scrubFor ?? [bounce]);
  const scrubbed = (status === "playing" || status === "paused") && holders.find((b) => b.id === playingId && isReachable(b));
  return (
    <li className={`border-b border-hairline py-1.5 ${nested ? "pl-6" : ""}`} data-testid="bounce-row">
      <div className="flex items-start gap-2">
        <PlayBounceButton bounce={bounce} play={play} disabled={!isReachable(bounce)} />
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 items-center gap-1.5 text-body text-ink">
            {!nested && bounce.version !== null && (
              <span className="nd-count shrink-0 tabular-nums" title={`Version ${bounce.version}`}>
                <span aria-hidden="true">V{bounce.version}</span>
                <span className="sr-only">Version {bounce.version}</span>
              </span>
            )}
            {name ?? (
              <span className="min-w-0 truncate" title={bounce.file_name}>
                {displayName(bounce.file_name)}
              </span>
            )}
          </div>
          {sub && (
            <span className="block truncate text-[12px] text-ink-muted" title={sub.tooltip}>
              {sub.text}
            </span>
          )}
        </div>
        <span className="shrink-0 pt-0.5 text-[12px] text-ink-muted tabular-nums">{dateAndLength(bounce, formatDay)}</span>
        <Actions bounce={bounce} projectId={projectId} />
      </div>
      {bounce.asks_confirm && isReachable(bounce) && <ConfirmLine bounce={bounce} projectId={projectId} projectName={projectName} />}
      {scrubbed && <BounceScrubber bounce={scrubbed} />}
    </li>
  );
}

/** A suggestion to answer: in a project's section, or in the tray (with "Other…" and keyboard answers). */
export const SuggestionRow = forwardRef<
  HTMLLIElement,
  {
    suggestion: BounceSuggestionDto;
    variant: "project" | "tray";
    answers: ReturnType<typeof useSuggestionAnswers>;
    /** The tray's keyboard: the row is focusable and handles its own keys. */
    rowProps?: React.HTMLAttributes<HTMLLIElement> & { tabIndex?: number };
    /** Lets the tray's Space key reuse the row's play action. */
    playRef?: React.RefObject<(() => void) | null>;
  }
>(function SuggestionRow({ suggestion: s, variant, answers, rowProps, playRef }, ref) {
  const { line, play } = useBouncePlay(s.bounce.id);
  const openLink = useBounceDialogs((st) => st.openLink);
  const local = useRef<(() => void) | null>(null);
  local.current = play;
  if (playRef) playRef.current = () => local.current?.();
  const name = s.group_size > 1 ? stemsText(s.group_size) : s.bounce.file_name;
  return (
    <li ref={ref} className="rounded-sm border-b border-hairline py-1.5 outline-none focus-visible:bg-raised" data-testid="suggestion-row" {...rowProps}>
      <div className="flex items-start gap-2">
        <PlayBounceButton bounce={s.bounce} play={play} disabled={!isReachable(s.bounce)} label={s.bounce.file_name} />
        <div className="min-w-0 flex-1">
          <span className="block truncate text-body text-ink" title={s.bounce.file_name}>
            {name}
          </span>
          {line ? <span className="block truncate text-[12px] text-ink-muted">{line}</span> : <MatchReasons reasons={s.reasons} />}
        </div>
        <span className="shrink-0 pt-0.5 text-[12px] text-ink-muted tabular-nums">{dateAndLength(s.bounce, formatDay)}</span>
      </div>
      <div className="flex flex-wrap items-center gap-2 pt-1 pl-8 text-[12px]">
        <span className="text-ink">Is this a bounce of {s.project_name}?</span>
        <button type="button" className="nd-btn nd-btn--sm ndx-btn--xs" disabled={answers.busy} onClick={() => void answers.reply(s, "yes")}>
          Yes
        </button>
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" disabled={answers.busy} onClick={() => void answers.reply(s, "no")}>
          No
        </button>
        {variant === "tray" && (
          <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" disabled={answers.busy} onClick={() => openLink(s.bounce.id, null)}>
            Other…
          </button>
        )}
      </div>
    </li>
  );
});
