// What the playlist page, its dialogs and the sidebar sections say: copy-state
// chips, a Curation's rule and age, counts with their singulars, the toasts and
// the name errors of the naming dialogs.

import type { CopyStatusDto, PlaylistDetailDto, PlaylistDto, PlaylistItemDto, PlaylistKindDto, PlaylistLeftOutDto, PlaylistSyncSummaryDto, RemoveReportDto } from "../../core/dto";
import { errorKind, errorSentence } from "../../core/errors";
import { displayName, formatAgo } from "../../core/format";
import { countWords } from "../../components/folders/texts";

export type Tone = "gain" | "neutral" | "caution" | "loss";

export const COPY_CHIPS: Record<CopyStatusDto, { label: string; tone: Tone; hint: string }> = {
  copied: { label: "Copied", tone: "gain", hint: "Quorvelle's copy is in the playlist folder." },
  pending: { label: "Waiting", tone: "neutral", hint: "Press Copy files to put this sound in the folder." },
  missing_source: {
    label: "Original missing",
    tone: "caution",
    hint: "Quorvelle can't find the original file anymore. It may have moved, been deleted, or live on a drive that isn't plugged in.",
  },
  failed: { label: "Copy failed", tone: "loss", hint: "The copy could not be written. Press Copy files to try again." },
  orphaned: { label: "Copy changed", tone: "caution", hint: "The file in this folder isn't the one Quorvelle made, so Quorvelle left it alone." },
};

export const TONE_CLASS: Record<Tone, string> = { gain: "text-gain", neutral: "text-ink-muted", caution: "text-caution", loss: "text-loss" };

/** A waiting item of a playlist whose files were never copied: it has no folder to wait for. */
export const NEVER_COPIED = { label: "Not copied yet", tone: "neutral", hint: "This playlist's files haven't been copied to a folder yet. Press Copy files to make one." } as const;

/**
 * The chip of an item's copy state; the item's own error replaces the hint.
 * `neverCopied`: the playlist has no folder yet (its `folder_path` is null).
 */
export function copyChip(item: Pick<PlaylistItemDto, "copy_status" | "copy_error">, neverCopied = false): { label: string; tone: Tone; tip: string } | null {
  if (item.copy_status === null) return null;
  const c = item.copy_status === "pending" && neverCopied ? NEVER_COPIED : COPY_CHIPS[item.copy_status];
  return { label: c.label, tone: c.tone, tip: item.copy_error ?? c.hint };
}

const verb = (n: number) => (n === 1 ? "needs" : "need");
export const attentionText = (n: number) => `${n.toLocaleString()} ${verb(n)} attention`;

export const isCuration = (p: Pick<PlaylistDto, "auto_key">) => p.auto_key !== null;

/** The rule a Curation is built by, as its tip says it. */
export function ruleText(p: Pick<PlaylistDto, "auto_key" | "auto_limit" | "auto_days" | "name">): string {
  const limit = p.auto_limit ?? 100;
  const days = p.auto_days ?? 90;
  switch (p.auto_key) {
    case "most_used":
      return `Top ${limit} by how many of your projects use them`;
    case "recently_used":
      return `Used in ${days === 365 ? "the last year" : `the last ${days} days`}, top ${limit} by how many of your projects use them`;
    case "not_sure":
      return "Sounds Quorvelle could not place, ordered by how many of your projects use them";
    default:
      return `Everything Quorvelle filed under “${p.name}”, ordered by how many of your projects use them`;
  }
}

export function curationTip(p: Pick<PlaylistDto, "auto_key" | "auto_limit" | "auto_days" | "name" | "auto_refreshed_at">, nowMs: number = Date.now()): string {
  const when = p.auto_refreshed_at === null ? "after the next scan" : formatAgo(p.auto_refreshed_at, nowMs);
  return `${ruleText(p)} · updated ${when}`;
}

/** The line under the playlist's title. */
export function countLine(p: Pick<PlaylistDto, "kind" | "item_count" | "needs_attention">): string {
  if (p.kind !== "samples") return countWords(p.item_count, "item", "items");
  const sounds = countWords(p.item_count, "sound", "sounds");
  return p.needs_attention > 0 ? `${sounds} · ${attentionText(p.needs_attention)}` : sounds;
}

/** Whether "Copy files" is offered: a sample playlist with something waiting or wrong. */
export const copyOffered = (p: Pick<PlaylistDto, "kind" | "pending" | "needs_attention">) => p.kind === "samples" && (p.pending > 0 || p.needs_attention > 0);

const LEFT_OUT_WHY: Record<PlaylistLeftOutDto["reason"], string> = {
  not_audio: "not audio",
  private_place: "in a system or hidden folder",
};

/** What a copy left out, by why: the first three names of each, then how many more. */
export function leftOutText(leftOut: readonly Pick<PlaylistLeftOutDto, "file" | "reason">[]): string | null {
  const parts = (Object.keys(LEFT_OUT_WHY) as PlaylistLeftOutDto["reason"][]).flatMap((why) => {
    const files = leftOut.filter((l) => l.reason === why).map((l) => l.file);
    if (files.length === 0) return [];
    const names = files.slice(0, 3).map((f) => `“${displayName(f)}”`);
    const more = files.length > 3 ? ` and ${(files.length - 3).toLocaleString()} more` : "";
    return [`${names.join(", ")}${more} (${LEFT_OUT_WHY[why]})`];
  });
  return parts.length === 0 ? null : `Left out: ${parts.join("; ")}`;
}

export function syncToast(r: Pick<PlaylistSyncSummaryDto, "copied" | "missing" | "failed"> & { left_out?: readonly PlaylistLeftOutDto[] }): { level: "warning" | "success"; text: string } {
  const bad = r.missing + r.failed;
  const left = leftOutText(r.left_out ?? []);
  if (bad > 0) return { level: "warning", text: `${r.copied.toLocaleString()} copied · ${attentionText(bad)}${left ? `. ${left}` : ""}` };
  return { level: "success", text: `${countWords(r.copied, "sound", "sounds")} copied` };
}

export const refreshToast = (p: Pick<PlaylistDto, "name" | "item_count">) => `${displayName(p.name)} · ${countWords(p.item_count, "sound", "sounds")}`;

export const deleteFolderText = (copied: number) => `Also delete the folder and the ${countWords(copied, "file", "files")} Quorvelle copied into it`;

export function deleteToast(r: Pick<RemoveReportDto, "left_alone">): string {
  const n = r.left_alone;
  if (n <= 0) return "Playlist deleted";
  return n === 1
    ? "Deleted. 1 file changed since Quorvelle copied it, so it was left alone."
    : `Deleted. ${n.toLocaleString()} files changed since Quorvelle copied them, so they were left alone.`;
}

export const staleBarText = (n: number) => `${countWords(n, "copied file", "copied files")} left this playlist`;
export const staleButtonText = (n: number) => `Delete ${countWords(n, "file", "files")}`;

export function staleDeletedToast(r: Pick<RemoveReportDto, "deleted" | "left_alone">): string {
  if (r.left_alone > 0) {
    const one = r.left_alone === 1;
    return `Deleted ${r.deleted.toLocaleString()}. ${r.left_alone.toLocaleString()} had changed since Quorvelle copied ${one ? "it" : "them"}, so ${one ? "it was" : "they were"} left alone.`;
  }
  return `Deleted ${countWords(r.deleted, "file", "files")} that left this playlist`;
}

export const goneBarText = (n: number) => (n === 1 ? "1 item is no longer in your library." : `${n.toLocaleString()} items are no longer in your library.`);
export const goneButtonText = (n: number) => (n === 1 ? "Remove it" : "Remove them");
export const goneRemovedToast = (n: number) => `Removed ${countWords(n, "item", "items")} no longer in your library`;

/** The entities of the items that have left the library. */
export const goneItems = (d: Pick<PlaylistDetailDto, "items">) => d.items.filter((i) => !i.in_library).map((i) => i.entity_id);

export const KEEP_OUT_TEXT =
  "Quorvelle will leave it out of this Curation from now on, including after every scan. Nothing is deleted — your file, and any copy already in the folder, stay exactly where they are. You can put it back from Left-out sounds… in this Curation’s ⋯ menu in the sidebar.";
export const KEEP_OUT_TEACH = "The sound sorter learns from this too.";
export const keepOutTitle = (name: string) => `Keep this sound out of “${name}”?`;
/** The sorter is mentioned only for a family Curation while it is on. */
export const keepOutTeaches = (autoKey: string | null, sorterOn: boolean) => sorterOn && (autoKey ?? "").startsWith("family:");

export const reviewLabel = (n: number) => `Review “Not sure yet” (${n})`;

export type NameTarget = "playlist" | "curation";

/**
 * The message under a name field for a refusal of a create or rename. Every
 * refusal gets one: the known ones in the dialog's words, any other as the
 * error's own sentence.
 */
export function nameError(rejection: unknown, typed: string, target: NameTarget): string {
  const kind = errorKind(rejection);
  const { sentence, detail } = errorSentence(rejection);
  const said = `${sentence} ${detail ?? ""}`;
  const noun = target === "playlist" ? "playlist" : "Curation";
  if (kind === "name_taken")
    return target === "playlist"
      ? `There's already a playlist called “${typed.trim()}”. Choose another name.`
      : `There's already a playlist or Curation called “${typed.trim()}”. Choose another name.`;
  if (kind === "invalid") {
    const most = /at most (\d+) characters/.exec(said);
    if (most) return `A ${noun} name can be at most ${most[1]} characters.`;
    if (/give the playlist a name/i.test(said)) return `Give the ${noun} a name.`;
    // The name becomes a folder's name, which must show what it is.
    if (/cannot hold line breaks/i.test(said)) return `A ${noun} name can't hold line breaks, tabs or marks that reverse the text.`;
  }
  return sentence;
}

const KIND_WORD: Record<PlaylistKindDto, string> = { projects: "project", plugins: "plugin", samples: "sample", presets: "preset" };

/** What a list of one kind's playlists says while it has none: the kind is named, as other kinds may have some. */
export const noPlaylistsText = (kind: PlaylistKindDto) => `No ${KIND_WORD[kind]} playlists yet`;
