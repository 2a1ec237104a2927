// Generated samples for the mock core, answered the way the core answers the
// samples page, a sample's uses, its preview and its label.

import type { ProjectRowDto, RankedSampleDto, SampleLabelDto, SamplePageDto, SamplePreviewDto, SampleUseDto, TagVocabEntryDto } from "../core/dto";

const KINDS = ["Kick", "Snare", "Hat", "Clap", "Vox Chop", "Bass Loop", "Pad", "Riser", "Perc Loop", "Fx Hit"];
const KEYS = ["A Minor", "C Major", "F# Minor", "E Minor", "D Major", null];
const FAMILIES: [string | null, string | null][] = [
  ["drums", "Drums"],
  ["vocal", "Vocals"],
  ["bass", "Bass"],
  [null, null],
];
const ROOT = "/home/producer/Music/Samples";

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export interface MockSample extends RankedSampleDto {
  tags: { slug: string; source: string }[];
  folder_only: boolean;
}

export function generateSamples(n: number): MockSample[] {
  const r = rng(11);
  const out: MockSample[] = [];
  for (let i = 0; i < n; i++) {
    const kind = KINDS[i % KINDS.length]!;
    const folderOnly = i % 9 === 8;
    const projects = folderOnly ? 0 : Math.max(1, Math.round(40 * (1 - i / n) ** 3 * r() + 1));
    const [family, label] = FAMILIES[i % FAMILIES.length]!;
    const name = `${kind} ${String(i + 1).padStart(3, "0")}${i % 4 === 0 ? " 124bpm" : ""}.wav`;
    out.push({
      sample_id: i + 1,
      identity: `id-${i + 1}`,
      file_name: name,
      resolved_path: i % 23 === 22 ? null : `${ROOT}/${kind}s/${name}`,
      exists_on_disk: i % 17 !== 16,
      duration_seconds: i % 13 === 0 ? null : Math.round((0.2 + r() * 30) * 100) / 100,
      project_count: projects,
      use_count: folderOnly ? 0 : projects + Math.floor(r() * 6),
      score: projects * 1.3,
      last_used: folderOnly ? null : 1765000000 - Math.floor(r() * 400) * 86400,
      starred: i % 11 === 3,
      hidden: false,
      has_note: i % 15 === 2,
      key_label: KEYS[i % KEYS.length] ?? null,
      bpm: i % 4 === 0 ? 124 : i % 5 === 0 ? 87.5 : null,
      sorter_family: i % 7 === 1 ? family : null,
      sorter_family_label: i % 7 === 1 ? label : null,
      sorter_neighbours: i % 7 === 1 ? 6 : null,
      tags: i % 3 === 0 ? [{ slug: "punchy", source: "user" }] : i % 5 === 0 ? [{ slug: "dark", source: "dsp" }] : [],
      folder_only: folderOnly,
    });
  }
  return out;
}

const strip = ({ tags: _t, folder_only: _f, ...row }: MockSample): RankedSampleDto => row;

export function samplesPage(all: readonly MockSample[], a: Record<string, unknown>): SamplePageDto {
  const text = String(a.text ?? "").toLowerCase();
  const tags = (a.tags as string[] | undefined) ?? [];
  const any = a.tagMode === "any";
  const scope = a.scope === "all" ? "all" : "projects";
  const min = Number(a.minProjects ?? 1);
  let rows = all.filter(
    (s) =>
      (a.includeHidden || !s.hidden) &&
      (!a.missingOnly || !s.exists_on_disk) &&
      (scope === "all" || (!s.folder_only && s.project_count >= min)) &&
      (!text || s.file_name.toLowerCase().includes(text)) &&
      (tags.length === 0 || (any ? tags.some((t) => s.tags.some((x) => x.slug === t)) : tags.every((t) => s.tags.some((x) => x.slug === t)))),
  );
  const sort = String(a.sort ?? "usage");
  const sign = a.dir === "asc" ? 1 : -1;
  const value = (s: MockSample): number | string | null =>
    sort === "name" ? s.file_name : sort === "key" ? s.key_label : sort === "bpm" ? s.bpm : sort === "length" ? s.duration_seconds : sort === "uses" ? s.use_count : sort === "last_used" ? s.last_used : sort === "projects" ? s.project_count : s.score;
  if (sort === "shuffle") {
    const r = rng(Number(a.shuffleSeed ?? 1));
    rows = rows.map((s) => [r(), s] as const).sort((x, y) => x[0] - y[0]).map(([, s]) => s);
  } else
    rows = [...rows].sort((x, y) => {
      const vx = value(x);
      const vy = value(y);
      if (vx === null || vy === null) return vx === vy ? 0 : vx === null ? 1 : -1;
      return sign * (typeof vx === "number" && typeof vy === "number" ? vx - vy : String(vx).localeCompare(String(vy)));
    });
  const offset = Number(a.offset ?? 0);
  return { rows: rows.slice(offset, offset + Number(a.limit ?? 200)).map(strip), total: rows.length };
}

export function sampleUses(s: MockSample | undefined, projects: readonly ProjectRowDto[]): SampleUseDto[] {
  if (!s || projects.length === 0) return [];
  return Array.from({ length: Math.min(s.use_count, 12) }, (_, i) => {
    const p = projects[(s.sample_id * 7 + i * 3) % projects.length]!;
    return { project_id: p.id, project_name: p.name, track_idx: i % 5 === 4 ? null : i % 6, role: i % 2 ? "arrangement" : "session", raw_path: s.resolved_path, exists_on_disk: s.exists_on_disk };
  });
}

export function samplePreview(s: MockSample | undefined): SamplePreviewDto {
  return {
    sample_id: s?.sample_id ?? 0,
    file_name: s?.file_name ?? "",
    extension: "wav",
    size: s ? 48_000 + s.sample_id * 9_100 : null,
    duration_seconds: s?.duration_seconds ?? null,
    status: !s || !s.resolved_path ? "unresolved" : !s.exists_on_disk ? "missing" : "ready",
  };
}

export function sampleLabel(s: MockSample | undefined): SampleLabelDto {
  const [family, label] = s ? FAMILIES[(s.sample_id - 1) % FAMILIES.length]! : [null, null];
  return {
    sample_id: s?.sample_id ?? 0,
    form: null,
    form_conf: null,
    family,
    family_label: label,
    family_conf: null,
    type_slug: null,
    type_label: null,
    type_conf: null,
    source: family ? "filename" : null,
    type_source: null,
    corrected: false,
    key_label: s?.key_label ?? null,
    key_conf: null,
    bpm: s?.bpm ?? null,
    bpm_conf: null,
    key_source: s?.key_label ? "chroma" : null,
    bpm_source: s?.bpm ? "filename" : null,
    tags: s?.tags.map((t) => ({ slug: t.slug, tier: t.source === "user" ? "user" : "engine", confidence: null, source: t.source })) ?? [],
    sorter_neighbours: s?.sorter_neighbours ?? null,
  } as SampleLabelDto;
}

export function tagVocabulary(all: readonly MockSample[]): TagVocabEntryDto[] {
  const by = new Map<string, TagVocabEntryDto>();
  for (const s of all)
    for (const t of s.tags) {
      const e = by.get(t.slug) ?? { slug: t.slug, tier: t.source === "user" ? "user" : "engine", renameable: t.source === "user", samples: 0, detached: 0, user_count: 0, engine_count: 0 };
      e.samples++;
      if (t.source === "user") e.user_count++;
      else e.engine_count++;
      by.set(t.slug, e);
    }
  return [...by.values()].sort((a, b) => a.slug.localeCompare(b.slug));
}
