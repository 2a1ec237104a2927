// What the plugins list does in the page: columns, filters, sorting, the
// count line and the overrides that let a palette jump land on a hidden row.

import type { RankedPluginDto } from "../../core/dto";
import { actionsColumnWidth } from "../../components/list/layout";
import type { KindColumn } from "../../components/list/KindTable";
import type { Density } from "../../state/ui";

export const PLUGIN_KINDS = ["all", "instruments", "effects"] as const;
export const PLUGIN_SOURCES = ["third_party", "native", "all"] as const;
export const PLUGIN_INSTALLED = ["all", "installed", "missing"] as const;
export const PLUGIN_SORTS = ["plugin", "usage", "projects", "instances", "format"] as const;
export type PluginKind = (typeof PLUGIN_KINDS)[number];
export type PluginSource = (typeof PLUGIN_SOURCES)[number];
export type PluginInstalled = (typeof PLUGIN_INSTALLED)[number];
export type PluginSort = (typeof PLUGIN_SORTS)[number];
export type Dir = "asc" | "desc";

export interface PluginFilters {
  kind: PluginKind;
  source: PluginSource;
  format: string;
  installed: PluginInstalled;
}

export function pluginColumns(density: Density, buttons = 3): KindColumn[] {
  const a = actionsColumnWidth(buttons, density, 16);
  const c = (id: string, header: string, minWidth: number, defaultWidth: number, priority: number): KindColumn => ({
    id,
    header,
    minWidth,
    defaultWidth,
    priority,
    role: "sized",
    sortable: true,
  });
  return [
    { ...c("plugin", "Plugin", 120, 280, 0), role: "flex" },
    c("usage", "Usage", 36, 56, 3),
    c("projects", "Projects", 36, 88, 1),
    c("instances", "Instances", 36, 80, 2),
    c("format", "Format", 36, 52, 4),
    { ...c("actions", "Actions", a, a, 0), role: "pinned-end", sortable: false },
  ];
}
export const PLUGIN_COLUMN_DEFS = pluginColumns("default");

/** Rows of the chosen source, and the formats they offer (sorted). */
export function bySource(rows: readonly RankedPluginDto[], source: PluginSource) {
  const kept = rows.filter((r) => source === "all" || (source === "native") === r.is_native);
  const formats = [...new Set(kept.map((r) => r.format).filter((f) => f && f.trim() !== ""))].sort();
  return { rows: kept, formats };
}

/** A stored format the rows no longer offer counts as any format (and stays stored). */
export const effectiveFormat = (format: string, offered: readonly string[]) => (format !== "all" && offered.includes(format) ? format : "all");

export function filterPlugins(rows: readonly RankedPluginDto[], f: PluginFilters, text: string): RankedPluginDto[] {
  const { rows: src, formats } = bySource(rows, f.source);
  const format = effectiveFormat(f.format, formats);
  const t = text.trim().toLowerCase();
  return src.filter((r) => {
    if (f.kind === "instruments" && r.is_instrument !== true) return false;
    if (f.kind === "effects" && r.is_instrument !== false) return false;
    if (format !== "all" && r.format !== format) return false;
    if (f.installed === "installed" && !(r.is_native || r.installed !== false)) return false;
    if (f.installed === "missing" && !(!r.is_native && r.installed === false)) return false;
    if (t && ![r.name, r.vendor ?? "", r.note ?? ""].join(" ").toLowerCase().includes(t)) return false;
    return true;
  });
}

const collator = new Intl.Collator(undefined, { sensitivity: "accent" });
const blank = (v: unknown) => v === null || v === undefined || (typeof v === "string" && v.trim() === "");

/** Sorts in place order; empty values go last in both directions. */
export function sortPlugins(rows: readonly RankedPluginDto[], sort: PluginSort, dir: Dir): RankedPluginDto[] {
  const value = (r: RankedPluginDto): string | number | null =>
    sort === "plugin" ? r.name : sort === "instances" ? r.instance_count : sort === "format" ? r.format : r.project_count;
  const sign = dir === "desc" ? -1 : 1;
  return [...rows].sort((a, b) => {
    const va = value(a);
    const vb = value(b);
    const ea = blank(va);
    const eb = blank(vb);
    if (ea || eb) return ea === eb ? 0 : ea ? 1 : -1;
    const c = typeof va === "number" && typeof vb === "number" ? va - vb : collator.compare(String(va), String(vb));
    return sign * c;
  });
}

const NOUNS: Record<PluginSource, string> = { native: "Ableton device", third_party: "third-party plugin", all: "plugin" };

/** "12 third-party plugins · top 600" */
export function pluginCountLine(n: number, source: PluginSource, windowRows: number, total: number): string {
  const noun = NOUNS[source] + (n === 1 ? "" : "s");
  return `${n.toLocaleString()} ${noun}${total > windowRows ? ` · top ${windowRows.toLocaleString()}` : ""}`;
}

export const formatLabel = (format: string) => (format === "native" ? "Ableton" : format.toUpperCase());
export const formatCell = (r: Pick<RankedPluginDto, "is_native" | "format">) => (r.is_native ? "Live" : r.format.toUpperCase());

/** The overrides that make a target pass every filter, each set only when needed. */
export function landingFor(r: RankedPluginDto, f: PluginFilters, offered: readonly string[]): Partial<PluginFilters> {
  const out: Partial<PluginFilters> = {};
  const sourceOk = f.source === "all" || (f.source === "native") === r.is_native;
  if (!sourceOk) out.source = "all";
  const format = sourceOk ? effectiveFormat(f.format, offered) : "all";
  if (format !== "all" && r.format !== format) out.format = "all";
  if (!sourceOk && f.format !== "all") out.format = "all";
  if ((f.kind === "instruments" && r.is_instrument !== true) || (f.kind === "effects" && r.is_instrument !== false)) out.kind = "all";
  if ((f.installed === "installed" && !(r.is_native || r.installed !== false)) || (f.installed === "missing" && !(!r.is_native && r.installed === false)))
    out.installed = "all";
  return out;
}

/** What the library knows of a plug-in's install: an Ableton device ships with Live; null is not yet known. */
export type InstallState = "included" | "installed" | "missing" | "unknown";
export function installState(p: Pick<RankedPluginDto, "is_native" | "installed">): InstallState {
  if (p.is_native) return "included";
  return p.installed === true ? "installed" : p.installed === false ? "missing" : "unknown";
}

/** The ranking score in the producer's number format, two decimals. */
/** The ranking score as a producer reads a figure: whole where it is whole, at most one decimal ("8", "7.5", "1,234.6"). */
export const scoreText = (score: number) => score.toLocaleString(undefined, { maximumFractionDigits: 1 });
