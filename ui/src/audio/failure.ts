// Why a sample cannot play, in the producer's words: for playback error codes
// and for the file states the core reports for a sample.

import type { SamplePreviewStatusDto } from "../core/dto";
import { WORDS } from "../core/platform";

export type FailureTone = "loss" | "caution" | "muted";

export interface PlaybackFailure {
  text: string;
  tone: FailureTone;
  /** Whether a button that shows the file in the file manager belongs beside the text. */
  reveal: boolean;
  detail?: string;
}

export const COULD_NOT_READ = "Couldn't read this file.";
export const DOWNLOAD_FAILED = "Couldn't download — check your connection.";
export const NO_SPACE = "Not enough free space to download this.";
export const DOWNLOADING = "Downloading…";
export const WAITING_FOR_PERMISSION = WORDS.waitingLine;
export const WAITING_FOR_PERMISSION_HINT = WORDS.waitingWhy;
export const cancelDownloadLabel = (name: string) => `Cancel download of ${name}`;
export const OUTPUT_NOT_ANSWERING = "The sound output isn't answering — press play to try again.";
const OUTPUT_NOT_ANSWERING_WHY =
  "The computer's sound server stopped answering, as a stuck or very busy one does. Quorvelle never waits on it: press play again once it's back.";

export const DRIVE_NOT_ANSWERING = "The folder stopped answering — press play to try again.";
const DRIVE_NOT_ANSWERING_WHY =
  "A sleeping drive or a network folder can stop answering. Press play again: the sound starts as soon as the folder answers.";

/** The error codes of a sound that stopped because something outside the file stopped answering. */
const NOT_ANSWERING = new Set(["output_stalled", "drive_stalled"]);
/**
 * Whether the error's sentence is said at once: it is about something other
 * than the file, so the file's state need not be read again first (and a
 * drive that does not answer would not tell it).
 */
export const saidAtOnce = (code: string | null | undefined) => !!code && NOT_ANSWERING.has(code);

export const FILE_STATE_TEXT: Record<Exclude<SamplePreviewStatusDto, "ready">, string> = {
  unresolved: "Quorvelle doesn't know where this file is.",
  missing: "This file isn't on disk anymore.",
  cloud_only: "Not downloaded — press play to get it.",
  cloud_legacy: `Dropbox keeps this online only — make it available offline in ${WORDS.fileManager}.`,
  empty: "This file is empty.",
  no_access: `Can't be read. ${WORDS.checkAccess}`,
  unreadable: "Couldn't read this file right now.",
};

const SYSTEM_CANNOT = new Set(["ogg", "oga", "opus"]);
const SHOULD_PLAY = new Set(["wav", "wave", "bwf", "aif", "aiff", "aifc", "mp3", "m4a", "mp4", "m4b", "aac", "adts", "flac", "caf"]);

function unsupported(extension: string | null | undefined): PlaybackFailure {
  const ext = (extension ?? "").replace(/^\./, "").toLowerCase();
  if (SYSTEM_CANNOT.has(ext)) return { text: `${WORDS.system} can't play .${ext} files.`, tone: "muted", reveal: true };
  // A format the system plays that still fails is a damaged or odd file, not a missing codec.
  if (SHOULD_PLAY.has(ext)) return { text: COULD_NOT_READ, tone: "loss", reveal: false };
  if (ext) return { text: `Quorvelle can't play .${ext} files.`, tone: "muted", reveal: true };
  return { text: "Quorvelle can't play this file.", tone: "muted", reveal: true };
}

export function describePlaybackFailure(code: string | null | undefined, extension: string | null | undefined): PlaybackFailure {
  switch (code) {
    case "fetch_failed":
    case "fetch_timeout":
      return { text: DOWNLOAD_FAILED, tone: "loss", reveal: false };
    case "fetch_no_space":
      return { text: NO_SPACE, tone: "loss", reveal: false };
    case "fetch_unsupported":
    case "unsupported":
      return unsupported(extension);
    case "fetch_no_access":
      return {
        text: FILE_STATE_TEXT.no_access,
        tone: "caution",
        reveal: false,
        detail:
          `${WORDS.system} isn't letting Quorvelle read this file. ${WORDS.allowRead}, then press play again.`,
      };
    case "decode":
      return { text: "This file looks damaged — playback stopped.", tone: "loss", reveal: false };
    case "output_stalled":
      return { text: OUTPUT_NOT_ANSWERING, tone: "caution", reveal: false, detail: OUTPUT_NOT_ANSWERING_WHY };
    case "drive_stalled":
      return { text: DRIVE_NOT_ANSWERING, tone: "caution", reveal: false, detail: DRIVE_NOT_ANSWERING_WHY };
    case "network":
      // The sound's answer never came (a refused or dropped connection): the
      // file may be fine, so it is not called unreadable.
      return { text: FILE_STATE_TEXT.unreadable, tone: "loss", reveal: false };
    default:
      return { text: COULD_NOT_READ, tone: "loss", reveal: false };
  }
}

/** Whether an error code came from an on-demand download rather than from the media element. */
export const isDownloadError = (code: string | null | undefined) => !!code && code.startsWith("fetch_");
