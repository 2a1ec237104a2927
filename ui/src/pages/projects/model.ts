// What the projects table shows of a project row: its columns, key states,
// tempo automation, status labels and the local narrowing while typing.

import type { ProjectRowDto, TempoEventDto } from "../../core/dto";
import { actionsColumnWidth, type ColumnDef } from "../../components/list/layout";
import type { Density } from "../../state/ui";

export const PROJECT_SORTS = ["modified", "name", "tempo", "tracks", "plugins", "samples", "missing", "live_version", "key", "time_signature"] as const;
export type ProjectSort = (typeof PROJECT_SORTS)[number];
export const isProjectSort = (v: unknown): v is ProjectSort => typeof v === "string" && (PROJECT_SORTS as readonly string[]).includes(v);

export interface ProjectColumn extends ColumnDef {
  header: string;
  shown: boolean;
}

export const ROW_BUTTONS = 5;

export function projectColumns(density: Density, buttons = ROW_BUTTONS): ProjectColumn[] {
  const a = actionsColumnWidth(buttons, density, 24);
  const c = (id: string, header: string, shown: boolean, minWidth: number, defaultWidth: number, priority: number): ProjectColumn => ({
    id,
    header,
    shown,
    minWidth,
    defaultWidth,
    role: "sized",
    priority,
  });
  return [
    { ...c("name", "Name", true, 120, 272, 0), role: "flex" },
    c("live_version", "Version", true, 48, 100, 4),
    c("tempo", "BPM", true, 42, 104, 1),
    c("time_signature", "Sig", false, 42, 64, 8),
    c("key", "Key", true, 48, 112, 2),
    c("tracks", "Tracks", false, 42, 96, 9),
    c("plugins", "Plugins", false, 42, 96, 5),
    c("samples", "Samples", false, 42, 96, 6),
    c("missing", "Missing", false, 42, 96, 7),
    c("modified", "Modified", true, 48, 104, 3),
    { ...c("actions", "Actions", true, a, a, 0), role: "pinned-end" },
  ];
}

/** Column definitions for the store's own checks (widths do not matter there). */
export const PROJECT_COLUMN_DEFS = projectColumns("default");
export const HIDEABLE = PROJECT_COLUMN_DEFS.filter((c) => c.id !== "name" && c.id !== "actions");
export const DEFAULT_VISIBILITY: Record<string, boolean> = Object.fromEntries(
  PROJECT_COLUMN_DEFS.filter((c) => !c.shown).map((c) => [c.id, false]),
);

export const STATUS_LABELS: Record<string, string> = {
  ok: "OK",
  cloud_only: "Online only",
  zero_bytes: "Empty file",
  not_gzip: "Not a Live set",
  unreadable: "Could not read",
  error: "Damaged set",
  no_set: "No Live Set",
  missing: "No longer on disk",
};
export const statusLabel = (code: string) => STATUS_LABELS[code] ?? code;

/** Why a project with this status was not read, in a sentence; null for the statuses that need nothing. */
export const STATUS_REASONS: Record<string, string> = {
  zero_bytes: "Its Live Set is an empty file.",
  not_gzip: "Its Live Set is not compressed the way Live saves sets (plain XML, or not a set at all), so it was not read.",
  unreadable: "Its Live Set could not be opened.",
  error: "Its Live Set is damaged: reading it stopped part-way.",
  no_set: "The folder holds no Live Set.",
  missing: "The project folder is no longer on disk.",
};
export const statusReason = (code: string): string | null => STATUS_REASONS[code] ?? null;

/** The statuses a project can be read and listed with; every other one needs the producer's attention. */
const READ_STATUSES = new Set(["ok", "cloud_only"]);
export const needsAttention = (status: string) => !READ_STATUSES.has(status);

/** The statuses present among the listed projects that need attention, for the Status filter. */
export const attentionStatuses = (statuses: readonly { key: string; count: number }[]): string[] =>
  statuses.filter((s) => s.count > 0 && needsAttention(s.key)).map((s) => s.key);

/**
 * The Top key figure: the most frequent key someone chose or the MIDI shows.
 * When no project has one, the most frequent key shown at all (Live's default
 * scale, which nobody set) stands in, marked as such, rather than a dash that
 * contradicts the rows.
 */
export function topKey(
  chosen: readonly { key: string; count: number }[] | undefined,
  shown: readonly { key: string; count: number }[] | undefined,
): { key: string; assumed: boolean } | null {
  const first = chosen?.[0];
  if (first) return { key: first.key, assumed: false };
  let best: { key: string; count: number } | null = null;
  for (const k of shown ?? []) if (k.count > 0 && (best === null || k.count > best.count)) best = k;
  return best ? { key: best.key, assumed: true } : null;
}

/** "Live 12.1.5" → "12.1"; what the Version column shows. */
export function versionShort(v: string | null): string | null {
  if (!v) return null;
  const m = /(\d+)(?:\.(\d+))?/.exec(v);
  if (!m) return v;
  return m[2] !== undefined ? `${m[1]}.${m[2]}` : m[1]!;
}

/** Online only and never read: nothing about its contents is known. */
export const unknownContents = (p: Pick<ProjectRowDto, "status" | "read_before">) => p.status === "cloud_only" && !p.read_before;

// ---- Tempo automation ------------------------------------------------------

function signature(sig: string | null): [number, number] {
  const m = /^\s*(\d+)\s*\/\s*(\d+)\s*$/.exec(sig ?? "");
  if (m) {
    const n = Number(m[1]);
    const d = Number(m[2]);
    if (n > 0 && d > 0) return [n, d];
  }
  return [4, 4];
}

export function beatPosition(beats: number, sig: string | null): string {
  if (beats < 0) return "Start";
  const [n, d] = signature(sig);
  const bar = (n * 4) / d;
  return `${Math.floor(beats / bar) + 1}:${Math.floor(((beats % bar) * d) / 4) + 1}`;
}

export function tempoAutomated(p: Pick<ProjectRowDto, "tempo_automated" | "tempo_events" | "tempo_events_truncated">): boolean {
  const ev = p.tempo_events;
  if (!p.tempo_automated || ev.length < 2) return false;
  if (p.tempo_events_truncated) return true;
  const first = ev[0]!.bpm.toFixed(1);
  return ev.some((e) => e.bpm.toFixed(1) !== first);
}

export function tempoTooltip(events: readonly TempoEventDto[], total: number, sig: string | null): string {
  const shown = events.slice(0, 3).map((e) => `${beatPosition(e.time_beats, sig)} → ${e.bpm.toFixed(1)}`);
  const all = total > 0 ? total : events.length;
  return `Automated tempo · ${shown.join(", ")}${all > 3 ? `, +${all - 3} more` : ""}`;
}

// ---- Keys ---------------------------------------------------------------

export type KeyState = "set" | "disagree" | "detected" | "assumed" | "uncertain" | "unknown";

export interface KeyDescription {
  shown: string | null;
  state: KeyState;
  note: string;
  explanation: string;
}

export function describeKey(
  p: Pick<ProjectRowDto, "typed_key" | "typed_key_is_default" | "midi_key" | "midi_key_conf" | "midi_key_agreement">,
  showConfidence: boolean,
): KeyDescription {
  const typed = p.typed_key;
  const midi = p.midi_key;
  const sure = (p.midi_key_agreement ?? 0) >= 8;
  const differs = typed !== null && midi !== null && typed !== midi;
  const suffix = showConfidence && p.midi_key_conf !== null ? ` (${Math.round(p.midi_key_conf * 100)} %)` : "";
  if (typed !== null && !p.typed_key_is_default) {
    if (sure && differs)
      return { shown: typed, state: "disagree", note: "Differs from Live", explanation: `Set in Live as ${typed}. The MIDI notes suggest ${midi}${suffix}.` };
    return { shown: typed, state: "set", note: "Set in Live", explanation: "Key set in Live" };
  }
  if (typed !== null) {
    if (sure && differs)
      return {
        shown: midi,
        state: "detected",
        note: "Detected from MIDI",
        explanation: `Detected from the MIDI notes${suffix}. Live's scale is still on its default, ${typed}.`,
      };
    return { shown: typed, state: "assumed", note: "Live's default scale", explanation: `${typed} — Live's default scale. Nobody set a key in this project.` };
  }
  if (midi !== null) {
    if (sure) return { shown: midi, state: "detected", note: "Detected from MIDI", explanation: `Detected from the MIDI notes${suffix}.` };
    return { shown: midi, state: "uncertain", note: "Low confidence", explanation: `Best guess from the MIDI notes${suffix} — not confident.` };
  }
  return { shown: null, state: "unknown", note: "Not detected", explanation: "No key set in Live, and not enough MIDI notes to detect one." };
}

const PITCH: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
const FIFTHS = [0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5];

/** Position (1–12) of a key's relative major on the circle of fifths; null for anything else. */
export function keyHue(label: string | null): number | null {
  const m = /^([A-Ga-g])([#b]?)\s+(major|minor)$/i.exec((label ?? "").trim());
  if (!m) return null;
  let pc = PITCH[m[1]!.toUpperCase()]!;
  if (m[2] === "#") pc += 1;
  else if (m[2] === "b") pc -= 1;
  pc = (pc + 12) % 12;
  if (m[3]!.toLowerCase() === "minor") pc = (pc + 3) % 12;
  return FIFTHS.indexOf(pc) + 1;
}

/** The rows kept while typed text waits to reach the core. */
export function narrowRows<T extends Pick<ProjectRowDto, "has_note" | "name" | "root_path">>(rows: readonly T[], typed: string, sent: string | null): readonly T[] {
  const t = typed.trim();
  if (t === "" || t === (sent ?? "")) return rows;
  const low = t.toLowerCase();
  return rows.filter((r) => r.has_note || r.name.toLowerCase().includes(low) || r.root_path.toLowerCase().includes(low));
}

/** Last path component of the application that opened a set, without ".app". */
export function appName(launchedWith: string | null): string {
  if (!launchedWith) return "Live";
  const last = launchedWith.replace(/\/+$/, "").split("/").pop() ?? "";
  return last.replace(/\.app$/i, "") || "Live";
}
