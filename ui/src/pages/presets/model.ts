// What the presets list and its inspector say: columns, Where and File texts,
// tag chips, the count line, landing, and the Serum copy dialog's texts.

import { shortenPath } from "../../core/format";
import type { PresetFilterOptionsDto, RankedPresetDto, SerumCopyPlanDto, SerumCopyReportDto } from "../../core/dto";
import { actionsColumnWidth } from "../../components/list/layout";
import type { KindColumn } from "../../components/list/KindTable";
import type { Density } from "../../state/ui";
import { WORDS } from "../../core/platform";

export const PRESET_SORTS = ["preset", "plugin", "projects", "uses", "last_used", "file", "author", "where"] as const;
export type PresetSort = (typeof PRESET_SORTS)[number];
export type Dir = "asc" | "desc";
export type FileFilter = "any" | "on_disk" | "missing";

export interface PresetFilters {
  plugin: string | null;
  tags: string[];
  tagMode: "all" | "any";
  file: FileFilter;
}

export function presetColumns(density: Density, buttons = 3): KindColumn[] {
  const a = actionsColumnWidth(buttons, density, 16);
  const c = (id: string, header: string, minWidth: number, defaultWidth: number, priority: number, sortable = true): KindColumn => ({
    id,
    header,
    minWidth,
    defaultWidth,
    priority,
    role: "sized",
    sortable,
  });
  return [
    { ...c("preset", "Preset", 120, 220, 0), role: "flex" },
    c("plugin", "Plugin", 72, 104, 3),
    c("tags", "Tags", 72, 140, 2, false),
    c("projects", "Projects", 60, 80, 1),
    c("uses", "Uses", 36, 56, 5),
    c("last_used", "Last used", 48, 96, 6),
    c("file", "File", 76, 96, 4),
    c("author", "Author", 72, 120, 7),
    c("where", "Where", 64, 96, 8),
    { ...c("actions", "Actions", a, a, 0, false), role: "pinned-end" },
  ];
}
export const PRESET_COLUMN_DEFS = presetColumns("default");

const PLUGIN_WHERE: Record<string, string> = { factory: "Serum Factory", pack: "Serum Packs", user: "Serum User", other: "Elsewhere", unknown: "—" };
const DEVICE_WHERE: Record<string, string> = { user: "User Library", factory: "Factory", pack: "Pack", other: "Other", unknown: "Unknown", default: "Edited default" };

export function whereText(p: Pick<RankedPresetDto, "place" | "library" | "kind">): string {
  if (p.place === "library" && p.library) return p.library;
  const table = p.kind === "plugin" ? PLUGIN_WHERE : DEVICE_WHERE;
  return table[p.place] ?? p.place;
}

export const fileText = (state: string) => (state === "on_disk" ? "On disk" : state === "by_name" ? "By name" : state === "missing" ? "Missing" : "—");

/** Where a preset's tags came from, as the chip labels and the origin line name it. */
export const tagSource = (p: Pick<RankedPresetDto, "plugin_key" | "plugin_label">) => ((p.plugin_key ?? "").startsWith("plugin:serum") ? "Serum" : p.plugin_label);

export function tagChipLabel(t: { label: string; tier: string }, p: Pick<RankedPresetDto, "plugin_key" | "plugin_label">): string {
  if (t.tier === "user") return `Tagged ${t.label} — you added this one`;
  if (t.tier === "serum") return `Tagged ${t.label} — from ${tagSource(p)}`;
  return `Tagged ${t.label} — Quorvelle read this from the name`;
}

export function tagsOrigin(p: Pick<RankedPresetDto, "tags_from" | "plugin_key" | "plugin_label">): string {
  if (p.tags_from === "user") return "Your tags";
  if (p.tags_from === "serum") return `Tags from ${tagSource(p)}`;
  return "Tags from the name";
}

export const moreTagsLabel = (n: number) => (n === 1 ? "1 more tag" : `${n} more tags`);

const plural = (n: number, one: string, many: string) => `${n.toLocaleString()} ${n === 1 ? one : many}`;

/** The page's count line. */
export function presetCountLine(count: number, total: number | null, pluginOptions: number): string {
  if (total !== null && total !== count) return `${total.toLocaleString()} of ${plural(count, "preset", "presets")}`;
  return `${plural(count, "preset", "presets")}${pluginOptions > 0 ? ` · ${plural(pluginOptions, "plugin", "plugins")}` : ""}`;
}

export const editedDefaultsNote = (n: number) => `${n.toLocaleString()} edited ${n === 1 ? "default" : "defaults"} hidden (Plugin menu)`;

/** The tag options: the filter options' tags and every chosen tag missing from them, with count 0. */
export function tagOptions(options: PresetFilterOptionsDto["tags"], chosen: readonly string[]) {
  const known = new Set(options.map((t) => t.slug));
  return [...options, ...chosen.filter((s) => !known.has(s)).map((slug) => ({ slug, label: slug, count: 0, vocabulary: false }))];
}

/** The filters that would hide a preset, cleared: plug-in, tags and file, each only when it hides it. */
export function landingClears(p: Pick<RankedPresetDto, "plugin_key" | "tags" | "file_state">, f: PresetFilters): Partial<PresetFilters> {
  const out: Partial<PresetFilters> = {};
  const live = p.plugin_key.startsWith("live:");
  if (f.plugin !== null && !(f.plugin === "live" ? live : f.plugin === p.plugin_key)) out.plugin = null;
  const has = new Set(p.tags.map((t) => t.slug));
  if (f.tags.length > 0 && !(f.tagMode === "all" ? f.tags.every((t) => has.has(t)) : f.tags.some((t) => has.has(t)))) out.tags = [];
  const missing = p.file_state === "missing";
  if ((f.file === "missing" && !missing) || (f.file === "on_disk" && missing)) out.file = "any";
  return out;
}

/** "…/" and the last `n` parts of a path. */
export const shortPath = (path: string, n: number): string => shortenPath(path, n);

export const isSerum = (p: Pick<RankedPresetDto, "plugin_key">) => (p.plugin_key ?? "").toLowerCase().includes("serum");

// ---- Serum copy dialog --------------------------------------------------

export const SERUM_COUNTS = [
  ["25", "25"],
  ["50", "50"],
  ["100", "100"],
  ["all", "All"],
] as const;

/** The chosen count: the user's pick, else the plan's count ("all" when it has none). */
export const chosenCount = (pick: string | null, plan: Pick<SerumCopyPlanDto, "count"> | undefined) =>
  pick ?? (plan ? (plan.count === null ? "all" : String(plan.count)) : "50");

export function copyButtonText(plan: Pick<SerumCopyPlanDto, "serum1" | "serum2">): string {
  const n = plan.serum1 + plan.serum2;
  return n === 0 ? "Nothing new to copy" : n === 1 ? "Copy 1 preset" : `Copy ${n.toLocaleString()} presets`;
}

export function planCounts(plan: SerumCopyPlanDto): { label: string; n: number; caution?: boolean }[] {
  return [
    { label: "Serum 2 presets", n: plan.serum2 },
    { label: "Serum 1 presets", n: plan.serum1 },
    { label: "Missing, skipped", n: plan.missing, caution: true },
    { label: `Serum 2 presets, skipped — Serum 2 isn’t on this ${WORDS.computer}`, n: plan.needs_serum2, caution: true },
    { label: "Already in the folder", n: plan.already },
  ].filter((c) => c.n > 0);
}

export const rescanHint = (serum: string | null) =>
  serum === "serum1" ? "Then choose Rescan Folders on Disk in Serum’s preset browser" : "Then choose Rescan Database in Serum 2’s preset menu";

export function reportLines(r: SerumCopyReportDto): string[] {
  const out = [`Copied ${plural(r.copied, "preset", "presets")} to ${r.folder_parts.join(" ▸ ")}.`];
  const skips = [
    ...(r.missing > 0 ? [`${plural(r.missing, "preset", "presets")} missing on this ${WORDS.computer}`] : []),
    ...(r.needs_serum2 > 0 ? [`${plural(r.needs_serum2, "Serum 2 preset", "Serum 2 presets")} need Serum 2`] : []),
  ];
  if (skips.length) out.push(skips.join(" · "));
  if (r.removed > 0) out.push(`${plural(r.removed, "copy", "copies")} no longer among your most used ${r.removed === 1 ? "was" : "were"} removed.`);
  if (r.kept > 0)
    out.push(
      `${plural(r.kept, "copy", "copies")} no longer among your most used ${r.kept === 1 ? "was" : "were"} kept. You changed ${r.kept === 1 ? "it" : "them"}, or a project uses ${r.kept === 1 ? "it" : "them"}.`,
    );
  return out;
}
