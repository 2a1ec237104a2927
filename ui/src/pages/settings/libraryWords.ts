// The words of the Library and Folders settings panels that are worked out
// from a reply: the background badge, the analysis state, the analysis error
// line, the Serum folder lines and the online-only sentences.

import type { AnalysisStatusDto, BackgroundStatusDto, SerumFolderDto, SerumFoldersDto } from "../../core/dto";
import { countWords } from "../../components/folders/texts";
import { revealPlace, WORDS } from "../../core/platform";

/** The badge of the scanning panel: what the background worker is doing. */
export function backgroundWords(s: BackgroundStatusDto | null | undefined): string {
  if (!s) return "";
  if (!s.watching) return "Automatic updates off";
  if (s.pending > 0) return `Updating ${countWords(s.pending, "project", "projects")}…`;
  if (s.state === "scanning") return "Checking…";
  return "Up to date";
}

/** The badge is drawn in the progress tone while the watcher has work. */
export const backgroundBusy = (s: BackgroundStatusDto | null | undefined) => !!s && s.watching && (s.pending > 0 || s.state === "scanning");

/** Analysis is owed when work waits and nobody stopped it. */
export const analysisOwed = (s: Pick<AnalysisStatusDto, "pending" | "stopped">) => s.pending && !s.stopped;

export type AnalysisState = "checking" | "not-ready" | "running" | "scan" | "owed";

/** The first state that applies; null when analysis may start now. */
export function analysisState(s: AnalysisStatusDto | null | undefined): AnalysisState | null {
  if (!s) return "checking";
  if (!s.ready) return "not-ready";
  if (s.running) return "running";
  if (s.scan_running) return "scan";
  if (analysisOwed(s)) return "owed";
  return null;
}

export const ANALYSIS_WORDS: Readonly<Record<AnalysisState, string>> = {
  checking: "Checking…",
  "not-ready": "Restart Quorvelle to analyze audio.",
  running: "Analyzing…",
  scan: "A scan is running. Try again when it finishes.",
  owed: "Analyzing…",
};

/** Why "Analyze now" cannot be pressed, and why "Stop" cannot; null when it can. */
export function analysisButtons(s: AnalysisStatusDto | null | undefined): { analyse: string | null; stop: string | null } {
  const state = analysisState(s);
  return {
    analyse: state === null ? null : ANALYSIS_WORDS[state],
    stop: s && (s.running || analysisOwed(s)) ? null : "Nothing is being analyzed",
  };
}

/** The line under the buttons for the states that keep analysis from starting. */
export const gateLine = (state: AnalysisState | null) => (state === "not-ready" || state === "scan" ? ANALYSIS_WORDS[state] : null);

/** The analysis error line: a library failure, or any other. */
export function analysisErrorLine(lastError: string): string {
  const e = lastError.trim().toLowerCase();
  const library =
    e.startsWith("database error") ||
    e.startsWith("io error") ||
    e.includes("library could not be opened");
  return library
    ? "The last analysis couldn't read or save the library. Press Analyze now to try again."
    : "The last analysis could not run. Press Analyze now to try again.";
}

export const onlineOnlyText = (n: number, projects: number) =>
  n > 0
    ? `${n.toLocaleString()} of ${countWords(projects, "project is", "projects are")} stored online only. Quorvelle lists them all, and reads each one once it's on this ${WORDS.computer}.`
    : `Every project is on this ${WORDS.computer}.`;

export const legacyText = (n: number) =>
  `${countWords(n, "project is", "projects are")} in Dropbox's older format, which no app can download. Make them available offline in ${WORDS.fileManager}.`;

// ---- Serum preset folders ------------------------------------------------------

export const serumName = (f: Pick<SerumFolderDto, "serum">) => (f.serum === "serum2" ? "Serum 2" : "Serum");

export function serumWhere(f: SerumFolderDto): string {
  const where =
    f.found_from === "prefs" ? `From ${serumName(f)}’s own settings` : f.found_from === "s1_link" ? "Through Serum 2’s S1 Presets folder" : "Xfer’s default folder";
  return `${where} · ${countWords(f.presets, "preset", "presets")}`;
}

export const serumReveal = (f: Pick<SerumFolderDto, "serum">) => revealPlace(`${serumName(f)}’s presets folder`);

const NOTE_TEXT: Readonly<Record<string, string>> = {
  serum2_prefs_unreadable: "Serum 2’s settings file could not be read, so Quorvelle looked in Xfer’s default folder.",
  serum1_prefs_unreadable: "Serum’s settings file could not be read, so Quorvelle looked in Xfer’s default folder.",
  serum2_prefs_point_nowhere: "Serum 2’s settings name a presets folder that isn’t there (a drive not connected?).",
  serum1_prefs_point_nowhere: "Serum’s settings name a presets folder that isn’t there (a drive not connected?).",
  serum2_folder_refused: `${WORDS.system} is not letting Quorvelle read Serum 2’s presets folder.`,
  serum1_folder_refused: `${WORDS.system} is not letting Quorvelle read Serum’s presets folder.`,
};

const copies = (n: number) => countWords(n, "copy", "copies");

/** The note lines under the Serum folders, in their order. */
export function serumNotes(s: SerumFoldersDto): string[] {
  const lines = s.notes.flatMap((code) => (NOTE_TEXT[code] ? [NOTE_TEXT[code]] : []));
  if (s.cloud_only > 0) lines.push(`${s.cloud_only.toLocaleString()} online only — not counted.`);
  if (s.folders.length === 0) return lines;
  lines.push("Quorvelle only reads these folders. It writes only into its own Quorvelle folder, when you press Copy to Serum.");
  if (s.copy_refused) lines.push(s.copy_refused);
  else if (s.copied_ever && !s.copy_folder_exists)
    lines.push("The Quorvelle folder isn’t there anymore, so nothing is kept up to date. Copy to Serum makes it again.");
  else if (s.copied_ever && s.copy_folder) {
    const place = s.copy_folder.replace(/\/+$/, "").split("/").filter(Boolean).slice(-3).join(" ▸ ");
    lines.push(`${copies(s.copies)} in ${place}${s.keep_up_to_date ? " · kept up to date after each scan" : ""}`);
  }
  if (s.copied_ever && s.copies_changed > 0) lines.push(`${copies(s.copies_changed)} changed since — yours now, never removed.`);
  return lines;
}

export const serumRefused = (s: SerumFoldersDto) => s.notes.some((n) => n.endsWith("_folder_refused"));

/** The Library tab's count of sounds the analysis could not read. */
export const unanalysableText = (count: number) => `${count.toLocaleString()} couldn't be analyzed`;

/** Why one sound could not be analysed. */
export const unanalysableReason = (reason: "undecodable" | "missing") =>
  reason === "missing" ? "The file was gone when its turn came." : "No decoder here reads this file's format.";
