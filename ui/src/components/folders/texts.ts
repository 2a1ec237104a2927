// Sentences about scans and folders: skipped and left-out folders, failures,
// progress lines and the time left.

import type { ScanSummaryDto, SkippedRootDto } from "../../core/dto";
import { errorSentence } from "../../core/errors";
import type { ScanFailure, ScanProgress } from "../../state/scan";
import { WORDS } from "../../core/platform";

const trimSlash = (p: string) => (p.length > 1 ? p.replace(/\/+$/, "") : p);
export const lastComponent = (p: string) => trimSlash(p).split("/").pop() || p;
const lastTwo = (p: string) => trimSlash(p).split("/").filter(Boolean).slice(-2).join(" / ");
export const samePath = (a: string, b: string) => trimSlash(a) === trimSlash(b);

const count = (n: number, one: string, many: string) => `${n.toLocaleString()} ${n === 1 ? one : many}`;
export { count as countWords };

/** Names of skipped folders: the last component, or the last two when two would read the same. */
export function skippedNames(roots: readonly SkippedRootDto[]): string[] {
  const first = roots.map((r) => lastComponent(r.path));
  return roots.map((r, i) => (first.filter((n) => n === first[i]).length > 1 ? lastTwo(r.path) : first[i]!));
}

export function nameList(names: readonly string[]): string {
  const q = (n: string) => `“${n}”`;
  if (names.length <= 1) return names.map(q).join("");
  if (names.length === 2) return `${q(names[0]!)} and ${q(names[1]!)}`;
  return `${q(names[0]!)}, ${q(names[1]!)} and ${names.length - 2} more`;
}

const isUnreadable = (r: SkippedRootDto) => r.reason === "unreadable";
const driveMissing = (r: SkippedRootDto) => r.volume !== null || r.reason === "not_connected";

export function unreadableLine(roots: readonly SkippedRootDto[]): string | null {
  const names = skippedNames(roots).filter((_, i) => isUnreadable(roots[i]!));
  return names.length === 0 ? null : `${WORDS.system} is not letting Quorvelle read ${nameList(names)}.`;
}

/** What the ready moment says about skipped folders. */
export function readySkipped(roots: readonly SkippedRootDto[]): { text: string; list: string[] } | null {
  if (roots.length === 0) return null;
  const names = skippedNames(roots);
  if (roots.length === 1) {
    const r = roots[0]!;
    const n = names[0]!;
    if (isUnreadable(r)) return { text: `${unreadableLine(roots)} ${WORDS.allowRead}, then scan again.`, list: [] };
    if (driveMissing(r)) return { text: `“${n}” was skipped — the drive “${r.volume ?? ""}” isn't connected. Connect it and scan again to include it.`, list: [] };
    return { text: `“${n}” was skipped — it can't be found. Check the folder in Settings ▸ Folders.`, list: [] };
  }
  return {
    text: `${roots.length} folders were skipped.`,
    list: roots.map((r, i) =>
      isUnreadable(r) ? `“${names[i]}” can't be read right now` : driveMissing(r) ? `“${names[i]}” — “${r.volume ?? ""}” isn't connected` : `“${names[i]}” can't be found`,
    ),
  };
}

/** The scan bar's line about skipped folders, with its tooltip. */
export function barSkipped(roots: readonly SkippedRootDto[]): { text: string; tooltip: string } | null {
  if (roots.length === 0) return null;
  const names = skippedNames(roots);
  const why = (r: SkippedRootDto) => (isUnreadable(r) ? "can't be read right now" : driveMissing(r) ? `the drive “${r.volume ?? ""}” isn't connected` : "can't be found");
  const tooltip = roots.map((r) => `${r.path} — ${why(r)}`).join("\n");
  if (roots.length === 1) {
    const r = roots[0]!;
    const because = isUnreadable(r) ? "it can't be read right now" : driveMissing(r) ? `“${r.volume ?? ""}” isn't connected` : "it can't be found";
    return { text: `Skipped “${names[0]}” because ${because}`, tooltip };
  }
  return { text: `Skipped ${nameList(names)}`, tooltip };
}

export function failureText(error: ScanFailure | null): string {
  if (!error) return "Something went wrong while reading your projects.";
  if (error.kind === "roots_unreachable" && error.skipped_roots.length > 0) {
    const roots = error.skipped_roots;
    const names = skippedNames(roots);
    const parts: string[] = [];
    roots.forEach((r, i) => {
      if (isUnreadable(r)) return;
      parts.push(driveMissing(r) ? `“${names[i]}” is on “${r.volume ?? ""}”, which isn't connected.` : `“${names[i]}” can't be found.`);
    });
    if (parts.length > 0) parts.push("Connect the drive or check the folder in Settings ▸ Folders, then scan again.");
    const u = unreadableLine(roots);
    if (u) parts.push(u);
    return parts.join(" ");
  }
  return errorSentence(error).sentence;
}

export function leftOutText(paths: readonly string[]): string | null {
  if (paths.length === 0) return null;
  const names = paths.map(lastComponent);
  const joined = names.length === 1 ? names[0]! : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`;
  if (names.length === 1 && names[0] === "Library") return `Left out ${joined} — ${WORDS.ownFiles} keeps its own files there, not projects.`;
  return `Left out ${joined} — ${WORDS.ownFiles} and apps keep their own files there, not projects.`;
}

/** Seconds left, estimated from the pace so far; null when it cannot be told. */
export function secondsLeft(startedAt: number | null, now: number, done: number, total: number): number | null {
  if (startedAt === null || !(done > 0) || !(total > 0)) return null;
  const s = (now - startedAt) / 1000;
  return Math.round((s / done) * (total - done));
}

export function timeLeftLong(sec: number | null): string | null {
  if (sec === null) return null;
  return sec < 60 ? "about a minute left" : `about ${Math.round(sec / 60)} min left`;
}

export function timeLeftShort(sec: number | null): string | null {
  if (sec === null) return null;
  return sec < 60 ? "~1 min" : `~${Math.round(sec / 60)} min`;
}

export const QUEUED_LINE = "Quorvelle is updating your library in the background — your scan runs next";

/** The line of the first-run scanning screen. */
export function scanningLine(queued: boolean, progress: ScanProgress | null, startedAt: number | null, now: number): string {
  if (queued) return QUEUED_LINE;
  if (progress && progress.phase !== "discover") {
    const left = timeLeftLong(secondsLeft(startedAt, now, progress.done, progress.total));
    return `${progress.done.toLocaleString()} of ${progress.total.toLocaleString()} projects read${left ? ` · ${left}` : ""}`;
  }
  return "Finding projects…";
}

/** The live text of the scan bar while a scan runs. */
export function barLine(progress: ScanProgress | null): string {
  if (progress?.phase === "samples") return "Reading your sample folders…";
  if (progress && progress.phase !== "discover") return `Scanning ${progress.done.toLocaleString()} / ${progress.total.toLocaleString()} projects`;
  return "Finding projects…";
}

export function unreadProjectsLine(n: number): string | null {
  if (!(n > 0)) return null;
  return n === 1
    ? "1 project could not be read — it is marked on the Projects tab."
    : `${n.toLocaleString()} projects could not be read — they are marked on the Projects tab.`;
}

export function summaryParts(s: ScanSummaryDto): { text: string; tone: "ink" | "caution" | "muted" }[] {
  const out: { text: string; tone: "ink" | "caution" | "muted" }[] = [{ text: count(s.projects_seen, "project", "projects"), tone: "ink" }];
  if (s.failed > 0) out.push({ text: `${s.failed.toLocaleString()} need attention`, tone: "caution" });
  if (s.missing > 0) out.push({ text: `${s.missing.toLocaleString()} no longer on disk`, tone: "muted" });
  if (s.sample_folder_files > 0) out.push({ text: count(s.sample_folder_files, "sound from sample folders", "sounds from sample folders"), tone: "ink" });
  return out;
}

/** "never", "just now", "{m} min ago", "{h} h ago" under 48 hours, else "{d} days ago"; `at` in seconds. */
