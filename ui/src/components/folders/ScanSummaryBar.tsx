// The bar at the foot of the frame that follows the user scan and then shows
// what it found.

import { AlertCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api } from "../../core/api";
import { showError } from "../../core/errors";
import type { ScanSummaryDto, SkippedRootDto } from "../../core/dto";
import { useFirstRunStore, useScanStore, type ScanFailure, type ScanState, type ScanStatus } from "../../state/scan";
import { Tooltip } from "../ui/Tooltip";
import { PrivacySettingsButton } from "./FolderAccess";
import { barLine, barSkipped, failureText, leftOutText, QUEUED_LINE, secondsLeft, summaryParts, timeLeftShort } from "./texts";

const DISMISS_AFTER_MS = 8000;

const cancelScan = () => api.cancelScan().catch((e: unknown) => showError(e));

/** A value that changes at most once per `ms`. */
function useThrottled<T>(value: T, ms: number): T {
  const [shown, setShown] = useState(value);
  const last = useRef(0);
  useEffect(() => {
    const wait = last.current + ms - Date.now();
    if (wait <= 0) {
      last.current = Date.now();
      setShown(value);
      return;
    }
    const t = setTimeout(() => {
      last.current = Date.now();
      setShown(value);
    }, wait);
    return () => clearTimeout(t);
  }, [value, ms]);
  return shown;
}

export function Meter({ done, total, wide = true }: { done: number; total: number; wide?: boolean }) {
  const f = total > 0 ? Math.min(1, done / total) : 0;
  return (
    <div
      role="progressbar"
      aria-label="Scan progress"
      aria-valuemin={0}
      aria-valuemax={total > 0 ? total : undefined}
      aria-valuenow={total > 0 ? done : undefined}
      className={`nd-meter ndx-meter--live shrink-0 ${total > 0 ? "" : "ndx-meter--indeterminate"}`}
      style={{ width: wide ? 160 : "100%", ["--nd-value" as string]: `${f * 100}%` }}
    />
  );
}

/** The clock the time left counts from: ticks each second while the scan runs. */
function useScanClock(status: ScanStatus): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (status !== "running") return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [status]);
  return now;
}

/** A finished scan's summary goes by itself after a while, unless something holds it. */
function useAutoDismiss(due: boolean, summary: ScanSummaryDto | null) {
  useEffect(() => {
    if (!due) return;
    const t = setTimeout(() => useScanStore.getState().dismiss(), DISMISS_AFTER_MS);
    return () => clearTimeout(t);
  }, [due, summary]);
}

function RunningLine({ s, now, line }: { s: ScanState; now: number; line: string }) {
  const p = s.progress;
  const left = p && p.phase !== "samples" ? timeLeftShort(secondsLeft(s.startedAt, now, p.done, p.total)) : null;
  return (
    <>
      <span className="nd-status nd-status--progress shrink-0">Scanning</span>
      <span aria-live="polite" className="shrink-0 text-ink">
        {line}
      </span>
      {p && p.errors > 0 && <span className="nd-status nd-status--caution shrink-0">{p.errors.toLocaleString()} errors</span>}
      {left && <span className="shrink-0 text-ink-muted tabular-nums">{left}</span>}
      <Meter done={p?.done ?? 0} total={p && p.phase !== "discover" ? p.total : 0} />
      <Tooltip label={p?.current || "…"}>
        <span className="min-w-0 flex-1 truncate text-ink-muted">{p?.current ?? ""}</span>
      </Tooltip>
      <button type="button" className="nd-btn ndx-btn--xs shrink-0" onClick={() => void cancelScan()}>
        Cancel
      </button>
    </>
  );
}

function FailedLine({ error, dismiss }: { error: ScanFailure | null; dismiss: () => void }) {
  const text = failureText(error);
  return (
    <>
      <span className="nd-status nd-status--loss shrink-0">Scan failed</span>
      <Tooltip label={text}>
        <span className="flex min-w-0 flex-1 items-center gap-2 text-loss">
          <AlertCircle className="size-4 shrink-0" aria-hidden="true" />
          <span className="truncate">{text}</span>
        </span>
      </Tooltip>
      {error?.skipped_roots.some((r) => r.reason === "unreadable") && <PrivacySettingsButton />}
      <button type="button" className="nd-btn ndx-btn--xs shrink-0" onClick={dismiss}>
        Dismiss
      </button>
    </>
  );
}

function SummaryLine({ status, summary, skipped, dismiss }: { status: ScanStatus; summary: ScanSummaryDto; skipped: SkippedRootDto[]; dismiss: () => void }) {
  const sk = barSkipped(skipped);
  const leftOut = leftOutText(summary.left_out);
  return (
    <>
      <span className={`nd-status shrink-0 ${status === "done" ? "nd-status--gain" : ""}`}>{status === "done" ? "Scan complete" : "Scan stopped"}</span>
      {summaryParts(summary).map((p) => (
        <span key={p.text} className={`shrink-0 ${p.tone === "caution" ? "nd-status nd-status--caution" : p.tone === "muted" ? "text-ink-muted" : "text-ink"}`}>
          {p.text}
        </span>
      ))}
      <span className="flex min-w-0 flex-1 items-center gap-3">
        {sk && (
          <Tooltip label={<span className="whitespace-pre-line">{sk.tooltip}</span>}>
            <span className="truncate text-caution">{sk.text}</span>
          </Tooltip>
        )}
        {skipped.some((r) => r.reason === "unreadable") && <PrivacySettingsButton />}
        {leftOut && <span className="truncate text-ink-muted">{leftOut}</span>}
      </span>
      <button type="button" className="nd-btn ndx-btn--xs shrink-0" onClick={dismiss}>
        Dismiss
      </button>
    </>
  );
}

export function ScanSummaryBar() {
  const s = useScanStore();
  const firstRun = useFirstRunStore((f) => f.active);
  const line = useThrottled(barLine(s.progress), 1000);
  const skipped = s.summary?.skipped_roots ?? [];
  const holds = firstRun || skipped.length > 0;
  const [hovered, setHovered] = useState(false);
  const now = useScanClock(s.status);

  const finished = (s.status === "done" || s.status === "cancelled") && s.summary !== null;
  useAutoDismiss(finished && !holds && !hovered, s.summary);

  if (s.status === "idle") return null;
  const shell = (children: React.ReactNode) => (
    <section
      aria-label="Scan"
      className="flex h-11 shrink-0 items-center gap-3 overflow-hidden border-t border-hairline bg-panel px-4 text-body"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setHovered(true)}
      onBlur={() => setHovered(false)}
    >
      {children}
    </section>
  );

  if (s.status === "running" && s.queued) {
    return shell(
      <>
        <span className="nd-status text-ink-muted">Waiting</span>
        <Tooltip label={QUEUED_LINE}>
          <span className="min-w-0 flex-1 truncate text-ink-muted">{QUEUED_LINE}</span>
        </Tooltip>
        <button type="button" className="nd-btn ndx-btn--xs" onClick={() => void cancelScan()}>
          Cancel
        </button>
      </>,
    );
  }
  if (s.status === "running") {
    return shell(<RunningLine s={s} now={now} line={line} />);
  }
  if (s.status === "failed") {
    return shell(<FailedLine error={s.error} dismiss={s.dismiss} />);
  }
  if (!s.summary) return null;
  return shell(<SummaryLine status={s.status} summary={s.summary} skipped={skipped} dismiss={s.dismiss} />);
}
