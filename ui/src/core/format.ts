// Formatting shared by several pages: ages, days, byte counts, paths and the
// names of files, projects and everything else the library lists. A missing
// value reads "—".

export const MISSING = "—";

/** "never", "just now", "{n} min ago", "{n} h ago" under 48 hours, else "{n} days ago". */
export function formatAgo(at: number | null, nowMs: number = Date.now()): string {
  if (at === null || !Number.isFinite(at)) return "never";
  const s = Math.max(0, nowMs / 1000 - at);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 48 * 3600) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} days ago`;
}

const mediumDay = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });
const dayAndTime = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

/**
 * A time in seconds as the day it fell on ("Dec 27, 2026"): the one style of
 * every date of a file (modified, bounced, matched), wherever it shows.
 */
export function formatDay(at: number | null | undefined): string {
  if (at === null || at === undefined || !Number.isFinite(at)) return MISSING;
  return mediumDay.format(new Date(at * 1000));
}

const shortDay = new Intl.DateTimeFormat(undefined, { year: "2-digit", month: "numeric", day: "numeric" });

/** A time in seconds as the local short date ("12/27/26"), for a column with little room. */
export function formatShortDay(at: number | null | undefined): string {
  if (at === null || at === undefined || !Number.isFinite(at)) return MISSING;
  return shortDay.format(new Date(at * 1000));
}

/** The same with the time of day, for a tooltip that says exactly when. */
export function formatDayTime(at: number | null | undefined): string {
  if (at === null || at === undefined || !Number.isFinite(at)) return MISSING;
  return dayAndTime.format(new Date(at * 1000));
}

function scaled(bytes: number, units: readonly string[]): { value: number; unit: number } {
  let value = bytes;
  let unit = 0;
  while (Math.abs(value) >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return { value, unit };
}

const BYTE_UNITS = ["B", "KB", "MB", "GB"] as const;
const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/** 1000-based units up to GB, one decimal above bytes. */
export function formatBytes(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return MISSING;
  const { value, unit } = scaled(bytes, BYTE_UNITS);
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

/** 1000-based units up to TB; whole numbers for bytes and from 100 units up, else one decimal without a trailing ".0". */
export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return MISSING;
  const { value, unit } = scaled(bytes, SIZE_UNITS);
  if (unit === 0 || Math.abs(value) >= 100) return `${Math.round(value)} ${SIZE_UNITS[unit]}`;
  const one = value.toFixed(1).replace(/\.0$/, "");
  return `${one} ${SIZE_UNITS[unit]}`;
}

/** The path itself when it has at most `n` components, else "…/" and its last `n` components. */
export function shortenPath(path: string | null | undefined, n = 3): string {
  if (path === null || path === undefined || path === "") return MISSING;
  const parts = path.split("/").filter((s) => s !== "");
  if (parts.length <= n) return path;
  return `…/${parts.slice(-n).join("/")}`;
}

/** m:ss of the rounded duration, or "—". */
export function formatLength(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return MISSING;
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

// The controls that reorder text around them: the marks (ALM, LRM, RLM), the
// embeddings and overrides (LRE to RLO) and the isolates (LRI to PDI).
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/**
 * A name as shown: every control that reorders text appears as its code
 * point instead of acting, so a name such as "song\u202Eavw.exe" cannot pass
 * for "songexe.wav". Every place that shows a file, project, sample, preset,
 * plug-in or playlist name shows it through here.
 */
export function displayName(name: string): string;
export function displayName(name: string | null | undefined): string | null | undefined;
export function displayName(name: string | null | undefined): string | null | undefined {
  if (name === null || name === undefined) return name;
  return name.replace(BIDI_CONTROLS, (c) => `⟨U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}⟩`);
}
