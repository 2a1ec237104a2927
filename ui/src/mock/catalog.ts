// Generated plug-ins and presets for the mock core, answered the way the core
// answers the plugins and presets pages.

import type { PresetFilterOptionsDto, PresetQueryDto, ProjectRowDto, RankedPluginDto, RankedPresetDto, RankedPresetsPageDto } from "../core/dto";

const VENDORS = ["Xfer Records", "FabFilter", "Valhalla DSP", "Soundtoys", "u-he", "Arturia", null];
const NAMES = ["Serum", "Pro-Q 3", "VintageVerb", "Decapitator", "Diva", "Pigments", "Pro-L 2", "Kickstart", "Saturn 2", "Soothe2", "Vital", "Massive X", "Trash", "Echoboy"];
const NATIVE = ["Operator", "Wavetable", "EQ Eight", "Glue Compressor", "Reverb", "Simpler", "Drift", "Auto Filter"];
const FORMATS = ["vst3", "au", "vst", "clap"];
const TAGS = [
  ["bass", "Bass"],
  ["lead", "Lead"],
  ["pad", "Pad"],
  ["pluck", "Pluck"],
  ["keys", "Keys"],
  ["fx", "FX"],
];

function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function generatePlugins(n: number): RankedPluginDto[] {
  const r = rng(3);
  const out: RankedPluginDto[] = [];
  for (let i = 0; i < n; i++) {
    const native = i % 5 === 4;
    const name = native ? NATIVE[i % NATIVE.length]! + (i >= NATIVE.length * 5 ? ` ${i}` : "") : NAMES[i % NAMES.length]! + (i >= NAMES.length ? ` ${Math.floor(i / NAMES.length) + 1}` : "");
    const vendor = native ? "Ableton" : VENDORS[i % VENDORS.length]!;
    const projects = Math.max(1, Math.round(60 / (1 + i * 0.15) + r() * 3));
    out.push({
      plugin_id: i + 1,
      dev_identifier: native ? `device:${name}` : `vst3:${name.toLowerCase().replace(/\s+/g, "-")}`,
      name,
      vendor,
      version: native ? null : `${1 + Math.floor(r() * 3)}.${Math.floor(r() * 10)}.${Math.floor(r() * 20)}`,
      format: native ? "native" : FORMATS[Math.floor(r() * 3)]!,
      is_native: native,
      is_instrument: /Serum|Diva|Pigments|Vital|Massive|Operator|Wavetable|Simpler|Drift/.test(name),
      installed: native ? true : r() > 0.1,
      project_count: projects,
      instance_count: projects + Math.floor(r() * projects * 2),
      score: projects * 1.3,
      last_used: 1_760_000_000 - Math.floor(r() * 30_000_000),
      starred: i % 11 === 0,
      hidden: false,
      has_note: i === 2,
      note: i === 2 ? "Use on the master only" : null,
    });
  }
  return out;
}

export function generatePresets(n: number): RankedPresetDto[] {
  const r = rng(9);
  const out: RankedPresetDto[] = [];
  for (let i = 0; i < n; i++) {
    const serum = i % 3 !== 2;
    const tagCount = Math.floor(r() * 4);
    const tags = Array.from({ length: tagCount }, (_, k) => TAGS[(i + k) % TAGS.length]!).map(([slug, label], k) => ({ slug: slug!, label: label!, tier: k === 0 && i % 4 === 0 ? "user" : serum ? "serum" : "name" }));
    const name = `${serum ? ["BA", "LD", "PD", "PL"][i % 4] : "Rack"} ${["Deep", "Wide", "Glass", "Dusty", "Warm", "Bright"][i % 6]} ${i + 1}`;
    const state = r() < 0.85 ? "on_disk" : r() < 0.5 ? "by_name" : "missing";
    const path = `/Users/producer/Documents/Xfer/Serum Presets/Presets/User/${name}.fxp`;
    const projects = Math.max(1, Math.round(40 / (1 + i * 0.05) + r() * 2));
    out.push({
      preset_id: i + 1,
      identity: `preset:${i + 1}`,
      name,
      kind: serum ? "plugin" : "device",
      device_class: serum ? null : "InstrumentGroupDevice",
      plugin_key: serum ? "plugin:serum2" : "live:instrument-rack",
      plugin_label: serum ? "Serum 2" : "Instrument Rack",
      vendor: serum ? "Xfer Records" : "Ableton",
      author: i % 5 === 0 ? "Producer" : null,
      description: null,
      category: null,
      vendor_tags: serum && i % 2 === 0 ? ["Bass", "Analog"] : [],
      source: serum ? "serum" : "als",
      place: serum ? (i % 4 === 0 ? "factory" : "user") : "user",
      file_path: state === "missing" ? `${name}.fxp` : path,
      resolved_path: state === "on_disk" ? path : null,
      preset_form: "file",
      exists_on_disk: state === "on_disk",
      file_state: state,
      file_found: state === "by_name" ? "name" : null,
      file_candidates: null,
      name_source: "file",
      confidence: 1,
      project_count: projects,
      instance_count: projects + Math.floor(r() * 5),
      edited_uses: 0,
      edit_known_uses: 0,
      score: projects,
      last_used: Math.floor(Date.now() / 1000) - Math.floor(r() * 40_000_000),
      starred: i % 9 === 0,
      hidden: false,
      has_note: false,
      tags,
      tags_from: tags.some((t) => t.tier === "user") ? "user" : serum ? "serum" : "name",
      library: null,
      multi_part: null,
      multi_name: null,
    });
  }
  return out;
}

export function presetsPage(all: readonly RankedPresetDto[], q: PresetQueryDto, limit: number, offset: number): RankedPresetsPageDto {
  const t = (q.text ?? "").toLowerCase();
  let rows = all.filter((p) => (q.include_hidden || !p.hidden) && (!t || p.name.toLowerCase().includes(t)));
  if (q.plugin === "live") rows = rows.filter((p) => p.plugin_key.startsWith("live:"));
  else if (q.plugin) rows = rows.filter((p) => p.plugin_key === q.plugin);
  if (q.tags && q.tags.length > 0) {
    const has = (p: RankedPresetDto, s: string) => p.tags.some((x) => x.slug === s);
    rows = rows.filter((p) => (q.tag_mode === "any" ? q.tags!.some((s) => has(p, s)) : q.tags!.every((s) => has(p, s))));
  }
  if (q.file && q.file !== "any") rows = rows.filter((p) => (q.file === "missing" ? p.file_state === "missing" : p.file_state !== "missing"));
  const key = (p: RankedPresetDto): string | number => (q.sort === "preset" ? p.name : q.sort === "uses" ? p.instance_count : p.project_count);
  rows = [...rows].sort((a, b) => {
    const x = key(a);
    const y = key(b);
    const c = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
    return q.dir === "asc" ? c : -c;
  });
  return { rows: rows.slice(offset, offset + limit), total: rows.length, edited_defaults_hidden: q.show_edited_defaults ? 0 : 2, locked: [] };
}

export function presetOptions(all: readonly RankedPresetDto[]): PresetFilterOptionsDto {
  const plugins = new Map<string, { key: string; label: string; count: number; live: boolean }>();
  const tags = new Map<string, { slug: string; label: string; count: number; vocabulary: boolean }>();
  for (const p of all) {
    const e = plugins.get(p.plugin_key) ?? { key: p.plugin_key, label: p.plugin_label, count: 0, live: p.plugin_key.startsWith("live:") };
    e.count++;
    plugins.set(p.plugin_key, e);
    for (const t of p.tags) {
      const g = tags.get(t.slug) ?? { slug: t.slug, label: t.label, count: 0, vocabulary: true };
      g.count++;
      tags.set(t.slug, g);
    }
  }
  return { plugins: [...plugins.values()], tags: [...tags.values()].sort((a, b) => b.count - a.count) };
}

export const projectsUsing = (projects: readonly ProjectRowDto[], seed: number, n: number) => projects.slice(seed % 7, (seed % 7) + Math.min(n, 12));
