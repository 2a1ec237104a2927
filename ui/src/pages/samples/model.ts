// What the samples list and its inspector say and decide: columns, sort
// rules, cell texts, the label line, the Key/BPM tip, the empty-list texts,
// the tag rename's filter carry-over and the inspector's player strip.

import { formatDay } from "../../core/format";
import type { RankedSampleDto, SampleLabelDto, SamplePreviewStatusDto } from "../../core/dto";
import { actionsColumnWidth } from "../../components/list/layout";
import type { KindColumn } from "../../components/list/KindTable";
import type { Density } from "../../state/ui";
import { describePlaybackFailure, isDownloadError, saidAtOnce, type PlaybackFailure } from "../../audio/failure";

export const SAMPLE_SORTS = ["usage", "name", "key", "bpm", "length", "projects", "uses", "last_used", "shuffle"] as const;
export type SampleSort = (typeof SAMPLE_SORTS)[number];
export type Dir = "asc" | "desc";
export type Scope = "projects" | "all";
export const MAX_FILTER_TAGS = 32;
export const MAX_USER_TAGS = 32;
export const MAX_PROJECTS = Number.MAX_SAFE_INTEGER;

/** The column each sort key belongs to. */
export const SORT_COLUMN: Record<Exclude<SampleSort, "shuffle">, string> = {
  usage: "usage",
  name: "sample",
  key: "key",
  bpm: "bpm",
  length: "length",
  projects: "projects",
  uses: "uses",
  last_used: "last_used",
};
const COLUMN_SORT: Record<string, SampleSort> = Object.fromEntries(Object.entries(SORT_COLUMN).map(([k, v]) => [v, k as SampleSort]));
export const sortOfColumn = (columnId: string): SampleSort | null => COLUMN_SORT[columnId] ?? null;

const DESC_FIRST = new Set<SampleSort>(["usage", "projects", "uses", "last_used"]);
/** A newly chosen sort starts with the most first for counts and dates, A to Z otherwise. */
export const firstDir = (sort: SampleSort): Dir => (DESC_FIRST.has(sort) ? "desc" : "asc");

/** The default sort: by usage, or by name when the Usage column is off. */
export const defaultSampleSort = (vis: Record<string, boolean>): { sort: SampleSort; dir: Dir } =>
  vis.usage === false ? { sort: "name", dir: "asc" } : { sort: "usage", dir: "desc" };

/** Whether a sort's column is switched off, so the sort cannot be kept. */
export const sortHidden = (sort: SampleSort, vis: Record<string, boolean>) => sort !== "shuffle" && vis[SORT_COLUMN[sort]] === false;

export function sampleColumns(density: Density, buttons: number, inPlaylist: boolean): KindColumn[] {
  // One play button; the other actions float on a plate beside it.
  const a = actionsColumnWidth(1, density, 16);
  const c = (id: string, header: string, minWidth: number, defaultWidth: number, priority: number, sortable = true): KindColumn => ({
    id,
    header,
    minWidth,
    defaultWidth,
    priority,
    role: "sized",
    sortable,
  });
  void buttons;
  return [
    { ...c("sample", "Sample", 120, 296, 0), role: "flex" },
    c("key", "Key", 48, 92, 3),
    c("bpm", "BPM", 36, 84, 2),
    c("length", "Length", 50, 79, 4),
    c("projects", "Projects", 36, 66, 1),
    c("uses", "Clips", 36, 64, 5),
    c("usage", "Usage", 36, 68, 6),
    c("last_used", "Last used", 48, 180, 7),
    ...(inPlaylist ? [c("copy_status", "Copy status", 88, 132, 1, false)] : []),
    { ...c("actions", "Actions", a, a, 0, false), role: "pinned-end" as const },
  ];
}
export const SAMPLE_COLUMN_DEFS = sampleColumns("default", 1, true);
export const HIDEABLE = [
  { id: "key", header: "Key" },
  { id: "bpm", header: "BPM" },
  { id: "length", header: "Length" },
  { id: "projects", header: "Projects" },
  { id: "uses", header: "Clips" },
  { id: "usage", header: "Usage" },
  { id: "last_used", header: "Last used" },
  { id: "copy_status", header: "Copy status" },
];

// ---- cells -------------------------------------------------------------------

export { formatLength } from "../../core/format";

/** Whole tempos as they are, others with one decimal. */
export function formatBpm(bpm: number | null | undefined): string {
  if (bpm === null || bpm === undefined || !Number.isFinite(bpm)) return "—";
  return Number.isInteger(bpm) ? String(bpm) : bpm.toFixed(1);
}

export const unused = (r: Pick<RankedSampleDto, "project_count" | "use_count">) => r.project_count === 0 && r.use_count === 0;

export const lastUsedText = (at: number | null) => formatDay(at);

const REASONS: Record<string, string> = {
  user: "you filed it there",
  live_ckey: "from Ableton’s own tag",
  tempo_fit: "from its length matching a tempo",
  duration: "from how long it is",
  dsp: "from the sound itself",
};

/** "Not sure yet", or the label and why Quorvelle thinks so. */
export function labelLine(label: Pick<SampleLabelDto, "family_label" | "type_label" | "source" | "type_source"> | null | undefined, sorter: string): string {
  if (!label || (!label.family_label && !label.type_label)) return "Not sure yet";
  const source = label.type_label ? label.type_source : label.source;
  // The sorter's own sentence already names the label.
  if (source === "sorter" && sorter) return sorter;
  return `${label.type_label ?? label.family_label} · ${REASONS[source ?? ""] ?? "from the file name"}`;
}

const KEY_FROM: Record<string, string> = { chroma: "the audio", filename: "the file name" };
const BPM_FROM: Record<string, string> = { project_grid: "a project it is used in", filename: "the file name", sweep: "its length alone" };

/** The tip of the Key / BPM readout: where each value came from. */
export function keyBpmTip(keySource: string | null, bpmSource: string | null, hasKey: boolean, hasBpm: boolean): string | null {
  const k = keySource ? KEY_FROM[keySource] : undefined;
  const b = bpmSource ? BPM_FROM[bpmSource] : undefined;
  if (k && b) return k === b ? `both from ${k}` : `key from ${k} · BPM from ${b}`;
  if (k) return hasBpm ? `key from ${k}` : `from ${k}`;
  if (b) return hasKey ? `BPM from ${b}` : `from ${b}`;
  return null;
}

// ---- the list's empty text ------------------------------------------------------

export interface EmptyInputs {
  inPlaylist: boolean;
  scope: Scope;
  filterActive: boolean;
  projectSamples: number;
  folderOnlySamples: number;
}

export function emptyText(e: EmptyInputs): string {
  if (e.inPlaylist) return "No samples match.";
  if (e.scope === "projects" && !e.filterActive && e.projectSamples === 0 && e.folderOnlySamples > 0)
    return "None of your scanned sets use samples yet. All shows the sounds in your sample folders.";
  if (e.scope === "all" && !e.filterActive) return "No sounds in your sample folders yet.";
  return "No samples match.";
}

export function filterActive(f: { text: string; missingOnly: boolean; tags: readonly string[]; minProjects: number; scope: Scope }): boolean {
  return f.text.trim() !== "" || f.missingOnly || f.tags.length > 0 || (f.scope === "projects" && f.minProjects > 1);
}

// ---- tags ----------------------------------------------------------------------

/** Lower case, every run of other than letters and digits one "-", none at the ends. */
export const normaliseTag = (s: string) =>
  s
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");

/** The filter after renaming `from` to a typed name: the vocabulary slug of that name takes its place. */
export function carryRename(filter: readonly string[], from: string, typed: string, vocabulary: readonly string[]): string[] {
  if (!filter.includes(from)) return [...filter];
  const want = normaliseTag(typed);
  const to = vocabulary.find((slug) => normaliseTag(slug) === want);
  if (!to || to === from || filter.includes(to)) return filter.filter((t) => t !== from);
  return filter.map((t) => (t === from ? to : t));
}

const carries = (n: number) => (n === 1 ? "the 1 sound that carries it" : `all ${n.toLocaleString()} sounds that carry it`);

export function renameText(samples: number, detached: number): string {
  return `Changes the word on ${carries(samples)}${detached > 0 ? ` (and the ${detached.toLocaleString()} no longer in your library)` : ""}. If a sound already has the new name, the two become one on that sound — that part cannot be undone.`;
}

export function deleteText(tag: { slug: string; tier: string; samples: number; detached: number; user_count: number; engine_count: number }): string {
  if (tag.tier !== "user") {
    const u = tag.user_count;
    const e = tag.engine_count;
    return `Only the ${u.toLocaleString()} “${tag.slug}” ${u === 1 ? "tag" : "tags"} you added yourself ${u === 1 ? "comes" : "come"} off. The ${e.toLocaleString()} Quorvelle added ${e === 1 ? "stays" : "stay"} — use File this under… on a sound to disagree with Quorvelle.`;
  }
  return `Takes it off ${carries(tag.samples)}${tag.detached > 0 ? `, and the ${tag.detached.toLocaleString()} no longer in your library` : ""}. Nothing else about the sounds changes.`;
}

// ---- the inspector's player strip ---------------------------------------------------

export interface StripInputs {
  preview: SamplePreviewStatusDto | null;
  extension: string | null;
  isCurrent: boolean;
  downloading: boolean;
  justFetched: boolean;
  error: string | null;
  /** Whether the preview was read again after the latest playback error. */
  previewSinceError: boolean;
  previewSlow: boolean;
  /** The sound's drive keeps its play waiting. */
  stalled: boolean;
}

export type Strip =
  | { kind: "downloading" }
  | { kind: "failure"; failure: PlaybackFailure }
  | { kind: "waiting" }
  | { kind: "status"; status: Exclude<SamplePreviewStatusDto, "ready"> }
  | { kind: "player" };

/** The file state that counts: not "ready", and "cloud_only" not while it downloads or has just arrived. */
export function countingStatus(preview: SamplePreviewStatusDto | null, downloading: boolean, justFetched: boolean): Exclude<SamplePreviewStatusDto, "ready"> | null {
  if (preview === null || preview === "ready") return null;
  if (preview === "cloud_only" && (downloading || justFetched)) return null;
  return preview;
}

export const playDisabled = (counting: SamplePreviewStatusDto | null) => counting !== null && counting !== "no_access" && counting !== "cloud_only" && counting !== "unreadable";

/** What the strip shows. */
export function stripFor(i: StripInputs): Strip {
  const counting = countingStatus(i.preview, i.downloading, i.justFetched);
  if (i.downloading) return { kind: "downloading" };
  const err = i.isCurrent ? i.error : null;
  if (err && isDownloadError(err) && (counting === null || counting === "cloud_only")) return { kind: "failure", failure: describePlaybackFailure(err, i.extension) };
  // Something outside the file stopped answering: said at once, whatever the
  // file's state was read as before.
  if (saidAtOnce(err)) return { kind: "failure", failure: describePlaybackFailure(err, i.extension) };
  // The play waits on a drive that does not answer: said at once, where a
  // slow look at the file is said only after a while.
  if (i.isCurrent && i.stalled) return { kind: "waiting" };
  if (counting === null) {
    if (err && i.previewSinceError) return { kind: "failure", failure: describePlaybackFailure(err, i.extension) };
    if (i.previewSlow) return { kind: "waiting" };
    return { kind: "player" };
  }
  return { kind: "status", status: counting };
}

// Live's own names for the device classes a set records ("InstrumentImpulse").
const DEVICE_NAMES: Record<string, string> = {
  InstrumentImpulse: "Impulse",
  OriginalSimpler: "Simpler",
  MultiSampler: "Sampler",
  DrumGroupDevice: "Drum Rack",
  InstrumentGroupDevice: "Instrument Rack",
  AudioEffectGroupDevice: "Audio Effect Rack",
  Looper: "Looper",
  Vocoder: "Vocoder",
  Convolution: "Hybrid Reverb",
};

const ROLE_WORDS: Record<string, string> = {
  clip: "audio clip",
  simpler: "Simpler",
  sampler: "Sampler",
  drum_cell: "Drum Rack pad",
  freeze: "frozen track",
  unknown: "device",
};

/**
 * How a set uses a sound, in Live's words: the stored role ("clip",
 * "drum_cell", "other:InstrumentImpulse") as the producer knows it ("audio
 * clip", "Drum Rack pad", "Impulse"). An unlisted device class is split into
 * words, its "Instrument"/"AudioEffect" prefix dropped.
 */
/** The track of a use as Live numbers it, from 1; the stored position counts from 0. */
export const trackText = (trackIdx: number | null) => `track ${trackIdx === null ? "?" : trackIdx + 1}`;

export function roleText(role: string): string {
  if (role.startsWith("other:")) {
    const cls = role.slice("other:".length);
    const known = DEVICE_NAMES[cls];
    if (known) return known;
    const bare = cls.replace(/^(?:Instrument|AudioEffect|MidiEffect)(?=[A-Z])/, "");
    const words = bare.replace(/([a-z0-9])([A-Z])/g, "$1 $2").trim();
    return words === "" ? "device" : words;
  }
  return ROLE_WORDS[role] ?? role.replace(/_/g, " ");
}
