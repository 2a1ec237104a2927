// Generated projects for the mock core: a deterministic library of any size,
// sorted, filtered and counted the way the core answers the projects page.

import type { FacetsDto, KeyCountDto, ProjectDetailDto, ProjectRowDto, SetFileDto, StatsDto } from "../core/dto";

const WORDS = ["Night", "Drive", "Velvet", "Echo", "Ghost", "Signal", "Amber", "Tide", "Pulse", "Glass", "Orbit", "Dust", "Neon", "Hollow", "Static", "Bloom"];
const NOTES = ["C", "G", "D", "A", "E", "B", "F#", "Db", "Ab", "Eb", "Bb", "F"];
const VERSIONS = ["Live 10.1.30", "Live 11.3.21", "Live 12.0.25", "Live 12.1.5"];
const SIGS = ["4/4", "4/4", "4/4", "3/4", "6/8", "7/8"];

/** A small deterministic random source, so every run shows the same library. */
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function generateProjects(n: number, root = "/home/producer/Music/Ableton Projects", seed = 7): ProjectRowDto[] {
  const r = rng(seed);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)]!;
  const rows: ProjectRowDto[] = [];
  for (let i = 0; i < n; i++) {
    const name = `${pick(WORDS)} ${pick(WORDS)}${i >= WORDS.length ** 2 ? ` ${i}` : ""}`;
    const key = `${pick(NOTES)} ${r() < 0.55 ? "Minor" : "Major"}`;
    const typedDefault = r() < 0.3;
    const tempo = Math.round((80 + r() * 90) * 100) / 100;
    const automated = r() < 0.08;
    const status = r() < 0.02 ? "unreadable" : r() < 0.02 ? "cloud_only" : "ok";
    rows.push({
      id: i + 1,
      name,
      root_path: `${root}/${name} Project`,
      main_set_path: `${root}/${name} Project/${name}.als`,
      status,
      tempo,
      time_signature: pick(SIGS),
      typed_key: typedDefault ? "C Major" : r() < 0.7 ? key : null,
      typed_key_is_default: typedDefault,
      midi_key: r() < 0.6 ? key : null,
      midi_key_conf: Math.round(r() * 100) / 100,
      midi_key_agreement: Math.floor(r() * 14),
      live_version: pick(VERSIONS),
      track_count: 4 + Math.floor(r() * 40),
      device_count: Math.floor(r() * 80),
      plugin_count: Math.floor(r() * 24),
      sample_count: Math.floor(r() * 120),
      missing_count: r() < 0.1 ? 1 + Math.floor(r() * 6) : 0,
      backups: Math.floor(r() * 5),
      mtime: 1_700_000_000 + Math.floor(r() * 60_000_000),
      finished: r() < 0.15,
      finished_hint: false,
      tempo_automated: automated,
      tempo_events: automated ? [{ time_beats: -1, bpm: tempo }, { time_beats: 64, bpm: tempo + 4 }, { time_beats: 128, bpm: tempo + 8 }] : [],
      tempo_events_truncated: false,
      tempo_events_total: automated ? 3 : 0,
      tempo_changes: automated ? 2 : 0,
      has_note: r() < 0.05,
      cloud_kind: null,
      read_before: status !== "cloud_only",
      hidden: false,
      bounce_count: 0,
      newest_bounce_id: null,
      needs_rebounce: false,
    });
  }
  return rows;
}

const SORT_FIELD: Record<string, (p: ProjectRowDto) => string | number | null> = {
  modified: (p) => p.mtime,
  name: (p) => p.name.toLowerCase(),
  tempo: (p) => p.tempo,
  tracks: (p) => p.track_count,
  plugins: (p) => p.plugin_count,
  samples: (p) => p.sample_count,
  missing: (p) => p.missing_count,
  live_version: (p) => p.live_version,
  key: (p) => p.typed_key ?? p.midi_key,
  time_signature: (p) => p.time_signature,
};

export interface MockFilter {
  text?: string | null;
  keys?: string[];
  live_versions?: string[];
  statuses?: string[];
  roots?: string[];
  bpm_min?: number | null;
  bpm_max?: number | null;
  missing_only?: boolean;
}

const keyOf = (p: ProjectRowDto) => p.typed_key ?? p.midi_key;

export function projectsPage(all: readonly ProjectRowDto[], filter: MockFilter, sort: string, dir: string, limit: number, offset: number) {
  const get = SORT_FIELD[sort];
  if (!get) throw { kind: "invalid", message: `unknown sort field ${sort}` };
  const t = filter.text?.trim().toLowerCase() ?? "";
  const rows = all.filter(
    (p) =>
      (t === "" || p.name.toLowerCase().includes(t) || p.root_path.toLowerCase().includes(t)) &&
      (!filter.keys?.length || filter.keys.includes(keyOf(p) ?? "")) &&
      (!filter.live_versions?.length || filter.live_versions.includes(p.live_version ?? "")) &&
      (!filter.statuses?.length || filter.statuses.includes(p.status)) &&
      (!filter.roots?.length || filter.roots.some((r) => p.root_path.startsWith(r))) &&
      (filter.bpm_min == null || (p.tempo ?? -1) >= filter.bpm_min) &&
      (filter.bpm_max == null || (p.tempo ?? Infinity) <= filter.bpm_max) &&
      (!filter.missing_only || p.missing_count > 0),
  );
  const sign = dir === "asc" ? 1 : -1;
  rows.sort((a, b) => {
    const x = get(a);
    const y = get(b);
    if (x === y) return a.id - b.id;
    if (x === null) return 1;
    if (y === null) return -1;
    return (x < y ? -1 : 1) * sign;
  });
  return { rows: rows.slice(offset, offset + limit), total: rows.length };
}

function counts(values: (string | null)[]): KeyCountDto[] {
  const m = new Map<string, number>();
  for (const v of values) if (v) m.set(v, (m.get(v) ?? 0) + 1);
  return [...m].map(([key, count]) => ({ key, count })).sort((a, b) => b.count - a.count || a.key.localeCompare(b.key));
}

export function facets(all: readonly ProjectRowDto[], roots: string[]): FacetsDto {
  return {
    keys: counts(all.map(keyOf)),
    live_versions: counts(all.map((p) => p.live_version)),
    statuses: counts(all.map((p) => p.status)),
    roots: roots.map((r) => ({ key: r, count: all.filter((p) => p.root_path.startsWith(r)).length })),
  };
}

export function statsOf(all: readonly ProjectRowDto[]): StatsDto {
  const some = all.length > 0;
  const tempos = all.map((p) => p.tempo).filter((t): t is number => t !== null);
  return {
    projects: all.length,
    projects_hidden: 0,
    projects_ok: all.filter((p) => p.status === "ok").length,
    projects_online_only: all.filter((p) => p.status === "cloud_only").length,
    online_only_downloadable: 0,
    online_only_legacy: 0,
    online_only_set_bytes: 0,
    avg_tempo: tempos.length ? tempos.reduce((s, t) => s + t, 0) / tempos.length : null,
    key_distribution: counts(all.map(keyOf)),
    live_versions: counts(all.map((p) => p.live_version)),
    plugins: some ? 212 : 0,
    presets: some ? 1317 : 0,
    samples: some ? 4860 : 0,
    sample_folder_only: 0,
    sample_uses: some ? 9120 : 0,
    missing_sample_uses: 0,
    stale_projects: 0,
    samples_analysed: 0,
    samples_not_sure: 0,
    last_scan_started_at: null,
    last_scan_finished_at: null,
    last_scan_parsed: null,
    last_scan_skipped_unchanged: null,
  };
}

const TRACK_KINDS = ["audio", "midi", "group", "return"];
const PLUGINS = ["Serum", "Pro-Q 3", "Valhalla VintageVerb", "Decapitator", "Diva", "OTT", "Kickstart 2", "Soothe2", "Pigments", "Pro-L 2"];

/** The detail reply of one generated project: set files, tracks, plug-ins and missing samples. */
export function projectDetail(p: ProjectRowDto): ProjectDetailDto {
  const r = rng(p.id * 31 + 5);
  const mtime = p.mtime ?? 1_700_000_000;
  const main = p.main_set_path;
  const set_files: SetFileDto[] = [];
  if (main) set_files.push({ path: main, file_name: main.split("/").pop()!, is_backup: false, is_main: true, size: 180_000 + Math.floor(r() * 4_000_000), mtime, status: "ok", backup_stamp: null });
  for (let i = 0; i < p.backups; i++) {
    const at = mtime - (i + 1) * 86_400 * (1 + Math.floor(r() * 5));
    const d = new Date(at * 1000);
    const stamp = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")} ${String(d.getHours()).padStart(2, "0")}${String(d.getMinutes()).padStart(2, "0")}${String(d.getSeconds()).padStart(2, "0")}`;
    set_files.push({ path: `${p.root_path}/Backup/${p.name} [${stamp}].als`, file_name: `${p.name} [${stamp}].als`, is_backup: true, is_main: false, size: 150_000 + Math.floor(r() * 3_000_000), mtime: at, status: "ok", backup_stamp: stamp });
  }
  const tracks = Array.from({ length: p.track_count }, (_, i) => ({
    idx: i,
    kind: TRACK_KINDS[Math.floor(r() * TRACK_KINDS.length)]!,
    name: `${WORDS[Math.floor(r() * WORDS.length)]} ${i + 1}`,
    device_count: Math.floor(r() * 9),
    clip_count: Math.floor(r() * 24),
  }));
  const plugins = PLUGINS.slice(0, Math.min(PLUGINS.length, p.plugin_count))
    .map((name) => ({ name, format: "vst3", instances: 1 + Math.floor(r() * 7) }))
    .sort((a, b) => b.instances - a.instances || a.name.localeCompare(b.name));
  const missing_samples = Array.from({ length: p.missing_count }, (_, i) => `/Users/producer/Samples/Old Drive/Kit ${i + 1}/${WORDS[i % WORDS.length]} Hit ${i + 1}.wav`).sort();
  return { project: p, set_files, tracks, plugins, missing_samples };
}
