// What the Collections page decides without drawing anything: a chain's
// install state, where chains go by name, and the counts, badges and lines
// of its rows and views.

import type {
  CatalogueFeaturedDto,
  CatalogueInstallToDto,
  CatalogueItemDto,
  CatalogueOnInstallDto,
  CatalogueSettingsDto,
  CatalogueTargetDto,
} from "../../core/dto";
import { MISSING } from "../../core/format";
import { WORDS } from "../../core/platform";

export type InstallState = "adding" | "update" | "not_in_live" | "added" | "folder_missing" | "needs_newer_live" | "offline" | "saved" | "ready";

export interface InstallContext {
  busy?: boolean;
  offline?: boolean;
  target?: Pick<CatalogueTargetDto, "missing"> | null;
  onInstall?: CatalogueOnInstallDto | null;
  saved?: boolean;
}

/** One chain's state, the first that applies in a fixed order. */
export function installStateOf(item: Pick<CatalogueItemDto, "installed" | "live">, ctx: InstallContext = {}): InstallState {
  if (ctx.busy) return "adding";
  const inst = item.installed && !item.installed.gone ? item.installed : null;
  if (inst?.update_available) return "update";
  if (inst?.not_in_live_yet) return "not_in_live";
  if (inst) return "added";
  if (ctx.target?.missing && ctx.onInstall !== "download") return "folder_missing";
  if (item.live.fit === "needs_newer") return "needs_newer_live";
  if (ctx.offline) return "offline";
  if (ctx.saved) return "saved";
  return "ready";
}

export const isInstalled = (item: Pick<CatalogueItemDto, "installed">) => item.installed !== null && !item.installed.gone;
const NOT_YET_ADDED = (s: InstallState) => s !== "added" && s !== "update" && s !== "not_in_live";

const lastComponent = (path: string | null | undefined) => (path ? (path.replace(/\/+$/, "").split("/").pop() ?? null) : null) || null;

/** Where Install puts chains, by the settings' choice. */
export function destinationName(installTo: CatalogueInstallToDto | undefined, folder: string | null | undefined): string {
  if (installTo === "user_library") return "Live's User Library";
  if (installTo === "folder") return lastComponent(folder) ?? "your chosen folder";
  return "Quorvelle Collections";
}

/** Where an installed chain went. */
export function installedDestinationName(destination: string, settings: Pick<CatalogueSettingsDto, "folder"> | null | undefined): string {
  switch (destination) {
    case "collections":
      return "Quorvelle Collections";
    case "user_library":
      return "Live's User Library";
    case "folder":
      return lastComponent(settings?.folder) ?? "your chosen folder";
    case "downloads":
      return "Downloads";
    default:
      return "Collections";
  }
}

/** "In Live: Places ▸ …", or nothing for an empty list. */
export function inLiveLine(crumbs: readonly string[] | null | undefined): string | null {
  if (!crumbs || crumbs.length === 0) return null;
  return `In Live: ${["Places", ...crumbs].join(" ▸ ")}`;
}

export function countText(items: readonly Pick<CatalogueItemDto, "is_new">[]): string {
  const n = items.length;
  const k = items.filter((i) => i.is_new).length;
  return `${n.toLocaleString()} ${n === 1 ? "chain" : "chains"}${k > 0 ? ` · ${k.toLocaleString()} new` : ""}`;
}

export type Tone = "loss" | "caution" | "neutral" | "gain";

export const liveVersionText = (needs: string | null | undefined) => (needs ? `Needs Live ${needs} or later` : "Needs a newer Live");

export function rowBadge(item: Pick<CatalogueItemDto, "live" | "plugins_missing" | "plugins_other_format">): { tone: Tone; text: string } {
  if (item.live.fit === "needs_newer") return { tone: "loss", text: liveVersionText(item.live.needs) };
  const m = item.plugins_missing;
  if (m > 0) return { tone: "caution", text: `Needs ${m} ${m === 1 ? "plugin" : "plugins"}` };
  const o = item.plugins_other_format;
  if (o > 0) return { tone: "neutral", text: `${o} in another format` };
  return { tone: "gain", text: "Ready" };
}

export function pluginHeading(missing: number): string {
  if (missing > 0) return `Needs ${missing} ${missing === 1 ? "plugin" : "plugins"} you don't have`;
  return `Every plugin it needs is on this ${WORDS.computer}`;
}

/** "audio-effect-rack" → "Audio Effect Rack". */
export const kindName = (kind: string) =>
  kind
    .split("-")
    .filter((w) => w !== "")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");

const dayFormat = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

/** A date (ISO text or seconds) as the locale's date with a short month name. */
export function chainDate(at: string | number | null | undefined): string {
  if (at === null || at === undefined || at === "") return MISSING;
  const d = typeof at === "number" ? new Date(at * 1000) : new Date(at);
  return Number.isNaN(d.getTime()) ? MISSING : dayFormat.format(d);
}

const FULL_DATE_TIME = /^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;
const TWO_MONTHS_MS = 60 * 86_400_000;

/** The catalogue's date line, and whether it is older than two months at `nowMs`. */
export function catalogueAge(generatedAt: string | null | undefined, nowMs: number): { date: string; stale: boolean } | null {
  if (!generatedAt || !FULL_DATE_TIME.test(generatedAt)) return null;
  const t = Date.parse(generatedAt);
  if (Number.isNaN(t)) return null;
  return { date: chainDate(generatedAt), stale: nowMs - t > TWO_MONTHS_MS };
}

export interface GenreFilter {
  text: string;
  installedOnly: boolean;
  worksWithMine: boolean;
}

export function matchesGenre(item: CatalogueItemDto, genre: string, f: GenreFilter): boolean {
  if (item.category !== genre) return false;
  if (f.installedOnly && !isInstalled(item)) return false;
  if (f.worksWithMine && item.plugins_missing !== 0) return false;
  const t = f.text.trim().toLowerCase();
  if (t === "") return true;
  return [item.title, item.description, item.category_title, ...item.tags].some((s) => s.toLowerCase().includes(t));
}

/** The preview played by default: "Wet", else the first. */
export function defaultPreview(item: Pick<CatalogueItemDto, "previews">) {
  return item.previews.find((p) => p.label === "Wet") ?? item.previews[0] ?? null;
}

export interface Plate {
  items: CatalogueItemDto[];
  ready: CatalogueItemDto[];
  missing: number;
  button: string;
  disabled: boolean;
  note: string | null;
}

/** The featured plate's items and its one button. */
export function featuredPlate(featured: CatalogueFeaturedDto, all: readonly CatalogueItemDto[], ctx: { offline: boolean; installing: { i: number; n: number } | null }): Plate {
  const byId = new Map(all.map((i) => [i.id, i]));
  const items = featured.items.map((id) => byId.get(id)).filter((i): i is CatalogueItemDto => i !== undefined);
  const states = items.map((i) => installStateOf(i, { offline: ctx.offline }));
  const ready = items.filter((_, k) => states[k] === "ready");
  const missing = states.filter(NOT_YET_ADDED).length;
  let button: string;
  if (ctx.installing) button = `Adding ${ctx.installing.i} of ${ctx.installing.n}…`;
  else if (ready.length > 0) button = `Install all ${ready.length}`;
  else if (missing === 0) button = `All ${items.length} added`;
  else button = `Install all ${missing}`;
  let note: string | null = null;
  if (ready.length === 0) {
    if (states.includes("offline")) note = "You're offline.";
    else if (states.includes("needs_newer_live")) note = "Needs a newer Live";
  }
  return { items, ready, missing, button, disabled: ctx.installing !== null || ready.length === 0, note };
}

/** A chain file's name in Downloads: its title and ".adg". */
export const chainFileName = (title: string) => `${title}.adg`;

/** The name of a path's file without ".adg", in any case. */
export const listedName = (path: string) => (path.split("/").pop() ?? path).replace(/\.adg$/i, "");

export const devicesText = (n: number) => `${n} ${n === 1 ? "device" : "devices"}`;
export const chainsText = (n: number) => `${n} ${n === 1 ? "chain" : "chains"}`;

/** A build that names no catalog says so plainly: nothing here can connect or load. */
export const NO_CATALOGUE = "This copy of Quorvelle names no Collections catalog, so there is nothing to connect to or load.";
