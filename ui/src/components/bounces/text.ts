// What the bounce views say: why a bounce was matched, why it cannot play,
// how it was linked or why it is not, and the little sums behind the rows
// and the scrubber.

import type { BounceDto, MatchReasonDto, MatchSignalDto, SamplePreviewStatusDto } from "../../core/dto";
import { formatLength } from "../../core/format";
import { WORDS } from "../../core/platform";

const num = (v: number | null | undefined) => (v === null || v === undefined || !Number.isFinite(v) ? 0 : v);
const quoted = (words: readonly string[] | null | undefined) => `"${(words ?? []).join(" ")}"`;

/** One reason of a match as a sentence; a missing figure reads 0. */
export function reasonSentence(r: MatchReasonDto): string {
  const a = r.args ?? ({} as MatchReasonDto["args"]);
  switch (r.signal) {
    case "identity":
      return "Same audio as a bounce of this set";
    case "log_open":
      return "Open in Live when this was written";
    case "log_day":
      return `Open in Live ${num(a.minutes)} min earlier`;
    case "save_near": {
      const m = num(a.minutes);
      if (m === 0) return "Saved within a minute of this file";
      return a.before ? `Saved ${m} min before this file` : `Saved ${m} min after this file`;
    }
    case "session":
      return "Written while you were working on it";
    case "created_soon_after":
      return `Saved as a new project ${num(a.hours)} h later`;
    case "name":
      return a.same ? "Same name" : `Name shares ${quoted(a.words)}`;
    case "folder_name":
      return `In a folder named ${quoted(a.words)}`;
    case "tracks":
      return `Named after ${num(a.count)} of its tracks`;
    case "place":
      return a.place === "beside" ? "Beside the project's folder" : "In the project's folder";
    case "duration":
      return `Same length as the arrangement (${formatLength(num(a.length_seconds))})`;
    case "bars":
      return `A whole number of bars at ${num(a.bpm)} BPM`;
    case "bpm_token":
      return `Tempo in the name matches (${num(a.bpm)})`;
    case "created_after":
      return "but the project is newer than this file";
    case "used_as_sample":
      return "but this set uses it as a sample";
    case "live_closed":
      return "but Live wasn't running then";
    case "live_layout":
      return "Written the way Live writes an export";
  }
  return "";
}

const SHORT: Partial<Record<MatchSignalDto, string>> = {
  identity: "identical audio",
  log_open: "Live's log",
  log_day: "Live's log",
  save_near: "date",
  session: "date",
  created_soon_after: "date",
  name: "name",
  folder_name: "folder name",
  tracks: "track names",
  place: "location",
  duration: "length",
  bars: "length",
  bpm_token: "tempo",
};

const positives = (reasons: readonly MatchReasonDto[]) => reasons.filter((r) => r.points > 0).sort((a, b) => b.points - a.points);
const negatives = (reasons: readonly MatchReasonDto[]) => reasons.filter((r) => r.points < 0).sort((a, b) => a.points - b.points);

/** "Matched by date", "Matched by name and length", …: up to three short labels, strongest first. */
export function matchedByLine(reasons: readonly MatchReasonDto[]): string {
  const labels: string[] = [];
  for (const r of positives(reasons)) {
    const l = SHORT[r.signal];
    if (!l || labels.includes(l)) continue;
    labels.push(l);
    if (labels.length === 3) break;
  }
  if (labels.length === 0) return "Matched";
  if (labels.length === 1) return `Matched by ${labels[0]}`;
  if (labels.length === 2) return `Matched by ${labels[0]} and ${labels[1]}`;
  return `Matched by ${labels[0]}, ${labels[1]} and ${labels[2]}`;
}

/** The line of reasons and its tooltip: the strongest positives, then (when asked) the worst negative. */
export function reasonsLine(reasons: readonly MatchReasonDto[], withNegatives = false, max = 2): { line: string; tooltip: string } | null {
  const pos = positives(reasons);
  const neg = withNegatives ? negatives(reasons) : [];
  const shown = [...pos.slice(0, max), ...neg.slice(0, 1)];
  if (shown.length === 0) return null;
  return { line: shown.map(reasonSentence).join(" · "), tooltip: [...pos, ...neg].map(reasonSentence).join(" · ") };
}

/** All reason sentences of a soft match, for the tooltip of its matched-by line. */
export const allReasons = (reasons: readonly MatchReasonDto[]) => reasons.map(reasonSentence).join(". ");

export const DRIVE_AWAY = "On a drive that isn't connected";
export const FILE_GONE = "File moved or deleted";

/** Why a bounce cannot play now, or null when it can. */
export function bounceStatusLine(status: SamplePreviewStatusDto | string, driveAway: boolean): string | null {
  if (driveAway) return DRIVE_AWAY;
  switch (status) {
    case "ready":
      return null;
    case "missing":
      return FILE_GONE;
    case "cloud_only":
    case "cloud_legacy":
      return `This bounce is online only. Download it in ${WORDS.fileManager} to play it.`;
    case "no_access":
      return `${WORDS.system} isn't letting Quorvelle read this file. ${WORDS.allowRead}.`;
    case "empty":
      return "This file is empty.";
    default:
      return "This file can't be read right now.";
  }
}

/** How an automatic link was made, when it is not sure enough to go without saying. */
export function routeLine(b: Pick<BounceDto, "link_kind" | "link_route" | "confidence">): string | null {
  if (b.link_kind === "manual" || b.confidence >= 0.8) return null;
  switch (b.link_route) {
    case "save_as":
      return "Linked to the set it was saved as";
    case "crash_restore":
      return "Restored after a crash in Live";
    case "saved_later":
      return "Linked when the set was saved";
    default:
      return null;
  }
}

/** Why a bounce has no project. */
export function unlinkedReason(b: Pick<BounceDto, "project_gone" | "link_kind" | "set_moved" | "link_route" | "pending">): string {
  if (b.project_gone) return "Its project folder was renamed or removed";
  if (b.link_kind === "manual") return "You unlinked it from its project.";
  if (b.set_moved) return "From a set that has moved";
  if (b.link_route === "no_live") return "Live wasn't running";
  if (b.link_route === "unsaved")
    return b.pending ? "Bounced from a set that wasn't saved yet. Save the set in Live and Quorvelle will link it." : "Bounced from a set that was never saved.";
  if (b.link_route === "ambiguous") return "Two Lives were open";
  return "Quorvelle couldn't tell which set it came from. Link it to a project, or run Match my old bounces.";
}

export const isMissing = (b: Pick<BounceDto, "state" | "on_disk_status">) => b.state === "missing" || b.on_disk_status === "missing";
export const isReachable = (b: Pick<BounceDto, "state" | "on_disk_status" | "drive_away">) => !isMissing(b) && !b.drive_away;
export const isSoftMatch = (b: Pick<BounceDto, "link_route" | "link_kind">) => b.link_route === "soft_match" && b.link_kind === "matched_later";

/** The line under a bounce's name, first that applies; `tooltip` only for a soft match. */
export function bounceSubLine(b: BounceDto, remembered: string | null): { text: string; tooltip?: string } | null {
  if (remembered) return { text: remembered };
  if (b.drive_away) return { text: DRIVE_AWAY };
  if (isMissing(b)) return { text: FILE_GONE };
  if (isSoftMatch(b)) return { text: matchedByLine(b.reasons), tooltip: allReasons(b.reasons) };
  const route = routeLine(b);
  return route ? { text: route } : null;
}

export const stemsText = (n: number) => `${n} stems`;
export const olderText = (n: number) => (n === 1 ? "1 older bounce" : `${n} older bounces`);
export const dateAndLength = (b: Pick<BounceDto, "exported_at" | "duration_seconds">, day: (at: number) => string) =>
  `${day(b.exported_at)} · ${formatLength(b.duration_seconds)}`;

/** Bounces of one export session, in order of first appearance; inside, earliest export first. */
export function groupBySession(bounces: readonly BounceDto[]): BounceDto[][] {
  const groups = new Map<number, BounceDto[]>();
  for (const b of bounces) {
    const g = groups.get(b.session_id);
    if (g) g.push(b);
    else groups.set(b.session_id, [b]);
  }
  return [...groups.values()].map((g) => [...g].sort((a, b) => a.exported_at - b.exported_at));
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The time under the pointer at `x` pixels into a track `width` wide (6 pixels of inset each side). */
export const hoverTime = (x: number, width: number, total: number) => clamp((x - 6) / Math.max(1, width - 12), 0, 1) * total;

/** The chip's left edge: centred on the pointer, kept inside the track. */
export const chipLeft = (x: number, chipWidth: number, width: number) => clamp(x - chipWidth / 2, 0, Math.max(0, width - chipWidth));

/** A keyboard seek: 5 seconds either way, never past a quarter second before the end. */
export function seekBy(position: number, key: string, total: number): number | null {
  const step = key === "ArrowRight" || key === "ArrowUp" ? 5 : key === "ArrowLeft" || key === "ArrowDown" ? -5 : null;
  if (step === null) return null;
  return clamp(position + step, 0, Math.max(0, total - 0.25));
}
