// Plain-arithmetic ranking for the command palette: commands, settings
// entries and tag suggestions. Kept free of React so it can be table-tested.

import type { TagVocabEntryDto } from "../../core/dto";
import { FOLDER_GUARD, WORDS } from "../../core/platform";
import { settingsSectionTabs, type SettingsTab } from "../../state/ui";

const words = (q: string) => q.trim().toLowerCase().split(/\s+/).filter(Boolean);
const LABEL_SPLIT = /[\s_\-./]+/;
const TITLE_SPLIT = /[\s_\-./()…,]+/;
const lengthPenalty = (s: string) => Math.min(s.length, 120);

export interface RankedCommand {
  id: string;
  label: string;
  keywords: readonly string[];
}

function commandWordScore(word: string, label: string, keywords: readonly string[]): number {
  if (label === word) return 1000;
  if (label.startsWith(word)) return 800;
  if (label.split(LABEL_SPLIT).some((w) => w.startsWith(word))) return 600;
  if (label.includes(word)) return 400;
  if (keywords.some((k) => k.toLowerCase().includes(word))) return 200;
  return 0;
}

/** Score of one command for a query; null when a word misses it. */
export function scoreCommand(query: string, cmd: RankedCommand): number | null {
  const ws = words(query);
  if (ws.length === 0) return null;
  const label = cmd.label.toLowerCase();
  let sum = 0;
  for (const w of ws) {
    const s = commandWordScore(w, label, cmd.keywords);
    if (s === 0) return null;
    sum += s;
  }
  return Math.floor(sum / ws.length) - lengthPenalty(cmd.label);
}

/** The Commands group: list order for an empty query, else the best five. */
export function rankCommands<T extends RankedCommand>(query: string, cmds: readonly T[]): T[] {
  if (words(query).length === 0) return [...cmds];
  return cmds
    .map((c, i) => ({ c, i, s: scoreCommand(query, c) }))
    .filter((r): r is { c: T; i: number; s: number } => r.s !== null && r.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, 5)
    .map((r) => r.c);
}

// Settings index ------------------------------------------------------------

export const TAB_LABELS: Record<SettingsTab, string> = {
  general: "General",
  folders: "Folders",
  library: "Library",
  collections: "Collections",
  advanced: "Advanced",
  about: "About",
};

const WEB_DOMAIN = "quorvelle.com";

interface PanelDef {
  id: string;
  tab: SettingsTab;
  title: string;
  keywords: string[];
  rows: [string, string[]][];
}

const PANELS: PanelDef[] = [
  { id: "open-sets-with", tab: "general", title: "Open sets with", keywords: ["ableton", "live", "suite", "beta", "version", "open in live", "default app"], rows: [["Ableton Live installation", ["which live", "beta"]]] },
  { id: "wheel", tab: "general", title: "Zuvir", keywords: ["wheel", "quorvelle wheel", "favorites", "favourites", "plugins", "racks", "presets", "double right-click", "option space", "hotkey", "live script", "control surface", "accessibility", "login"], rows: [["Open the Zuvir's settings", ["wheel settings", "setup", "smart fill"]]] },
  { id: "appearance", tab: "general", title: "Appearance", keywords: ["dark", "theme", "look", "colour", "color", "text size", "font", "density", "mini game"], rows: [["Density", ["compact", "comfortable", "rows", "spacing"]], ["Text size", ["font", "zoom", "bigger", "smaller", "larger", "accessibility"]], ["Show the mini game in the sidebar", ["game", "easter egg", "doodle"]]] },
  { id: "sample-preview", tab: "general", title: "Sample preview", keywords: ["wav", "audio", "play", "playback", "listen", "volume", "autoplay", "auto-play"], rows: [["Auto-play samples when browsing with the arrow keys", ["autoplay", "arrow keys", "preview"]]] },
  { id: "key-detection", tab: "general", title: "Key detection", keywords: ["key", "bpm", "tempo", "midi", "scale", "confidence"], rows: [["Show how sure Quorvelle is about keys from MIDI", ["percent", "percentage", "confidence"]]] },
  { id: "tour", tab: "general", title: "The tour", keywords: ["tour", "walkthrough", "help", "guide", "tutorial", "onboarding", "show me around"], rows: [["Take the tour again", ["tour", "walkthrough", "coach marks"]]] },
  // The folder guard's card shows only where the system keeps one.
  ...(FOLDER_GUARD
    ? [{ id: "folder-access", tab: "folders", title: "Let Quorvelle read your folders", keywords: ["permission", "permissions", "allow", "access", "questions", "pop up", "prompt", ...FOLDER_GUARD.paletteKeywords], rows: [[FOLDER_GUARD.openSetting, FOLDER_GUARD.paletteKeywords]] }] satisfies PanelDef[]
    : []),
  { id: "project-folders", tab: "folders", title: "Project folders", keywords: ["folder", "scan", "add folder", "projects", "sets", "watch", "roots"], rows: [] },
  { id: "bounce-folders", tab: "folders", title: "Bounce folders", keywords: ["bounce", "bounces", "export", "exports", "export folder", "render", "mixdown", "stems", "watch"], rows: [["Add a bounce folder", ["bounce folder", "export folder", "add folder"]]] },
  { id: "sample-folders", tab: "folders", title: "Sample folders", keywords: ["folder", "samples", "add folder"], rows: [] },
  { id: "preset-folders", tab: "folders", title: "Preset folders", keywords: ["folder", "presets", "racks", "add folder", "default folders", "user library"], rows: [] },
  { id: "plugin-folders", tab: "folders", title: "Plugin folders", keywords: ["folder", "plug-ins", "plugins", "vst", "vst3", "vst2", "au", "audio units", "components", "clap", "installed", "add folder", "default folders", "standard folders", "library audio plug-ins"], rows: [] },
  { id: "serum-folders", tab: "folders", title: "Serum preset folders", keywords: ["serum", "xfer", "presets", "folder", "copy to serum", "quorvelle folder"], rows: [] },
  { id: "scanning", tab: "library", title: "Scanning", keywords: ["scan", "rescan", "background", "watch", "automatic", "auto-update", "up to date", "intensity", "rebuild", "re-read"], rows: [["Keep the library up to date automatically", ["background", "watch", "auto", "scan"]], ["Scan intensity", ["low", "normal", "cpu", "speed"]], ["Rebuild (re-read every project)", ["rescan", "rebuild", "force", "re-read"]]] },
  { id: "bounces", tab: "library", title: "Bounces", keywords: ["bounce", "bounces", "export", "exports", "render", "mixdown", "stems", "re-bounce", "unlinked", "match", "old bounces", "suggested", "suggestions", "confirm"], rows: [["Watch for bounces", ["bounce", "export", "watch", "log"]], ["Unlinked bounces", ["unlinked", "not linked", "review", "tray"]], ["Match my old bounces", ["match", "old bounces", "find old bounces", "older exports"]], ["Suggested bounces", ["suggested", "suggestions", "confirm", "matched", "review suggestions"]], ["Reset what matching learned", ["reset", "learned", "matching", "forget answers"]]] },
  { id: "hidden-projects", tab: "library", title: "Hidden projects", keywords: ["hidden", "hide", "unhide", "show hidden", "hidden projects", "projects list"], rows: [["Show hidden projects", ["hidden", "hide", "unhide"]]] },
  { id: "crate-dig", tab: "library", title: "Crate Dig", keywords: ["crate dig", "random", "random project", "shuffle", "surprise", "mystery box", "dig", "finished", "forgotten", "old projects", "sounds", "tick", "cinematic", "basic", "style"], rows: [["Include finished projects", ["finished", "done", "crate dig"]], ["Favor forgotten projects", ["forgotten", "old", "weight", "crate dig"]], ["Crate Dig sounds", ["sound", "tick", "mute", "audio", "crate dig"]], ["Style", ["cinematic", "basic", "default", "switch", "stage", "curtains", "theater", "3d", "video", "recording", "crate dig"]], ["Cinematic quality", ["quality", "automatic", "high", "low", "performance", "intel", "frame rate", "cinematic"]]] },
  { id: "online-only", tab: "library", title: "Online-only projects", keywords: ["icloud", "online", "download", "cloud", "dropbox", "offline", "not on this mac"], rows: [["Download all online-only projects", ["icloud", "download"]], ["What Download fetches", ["just the sets", "whole project folders"]], ["Ask before a download bigger than 10 GB", ["size", "space", "gb", "ask"]]] },
  { id: "sample-analysis", tab: "library", title: "Sample analysis", keywords: ["analyse", "analyze", "analysis", "audio", "sounds", "labels", "curations", "renders", "sorter", "sound sorter", "review", "not sure yet", "reset examples", "examples", "reset corrections", "corrections"], rows: [["Analyze now", ["analyse", "audio pass", "start"]], ["Include Ableton's own renders in Curations", ["freeze", "bounce", "consolidated", "renders"]]] },
  { id: "installed-chains", tab: "library", title: "Installed chains", keywords: ["installed", "installed chains", "remove", "uninstall", "delete", "chains", "collections", "racks"], rows: [] },
  { id: "library-database", tab: "library", title: "Library database", keywords: ["database", "sqlite", "file", "user library", "plug-in scan", "reveal"], rows: [["Database file", ["sqlite", "library.db", "reveal"]], ["Ableton User Library", ["user library", "library.cfg"]]] },
  { id: "where-chains-go", tab: "collections", title: "Where chains go", keywords: ["chains", "install", "installed racks", "racks", "collections folder", "quorvelle collections", "user library", "category", "when you press install", "one click", "install button", "ask each time"], rows: [["Quorvelle Collections folder", ["collections folder", "application support"]], ["A folder you choose…", ["custom", "choose", "folder"]], ["Sort chains into category folders", ["category", "categories", "vocals", "reverb"]], ["When you press Install", ["one click", "add", "ask", "install button"]], ["Ask each time", ["ask", "choose", "menu"]]] },
  { id: "in-ableton-live", tab: "collections", title: "In Ableton Live", keywords: ["live", "ableton", "places", "add folder", "browser", "sidebar", "show me how", "guide", "library.cfg"], rows: [["Show me how", ["guide", "add folder", "places", "first time"]]] },
  { id: "collections-downloads", tab: "collections", title: "Downloads", keywords: ["download", "save", "adg", "chain file", "file manager", "reveal", "downloads folder"], rows: [["Save chain files to", ["downloads", "folder", "change"]], [`Show the file in ${WORDS.fileManager} after a download`, ["reveal", "file manager", "show"]]] },
  { id: "collections-updates", tab: "collections", title: "Updates and connection", keywords: ["connect", "connect to collections", "online", "internet", "network", "catalogue", "opt in", "privacy", "update chains", "new version", "automatic", WEB_DOMAIN], rows: [["Update chains you added when a new version comes out", ["update", "automatic", "new version", "unchanged"]], ["Connect to Collections", ["connect", "online", "offline", WEB_DOMAIN]]] },
  { id: "diagnostics", tab: "advanced", title: "Diagnostics", keywords: ["log", "copy", "report", "support", "debug", "crash", "doctor"], rows: [["Copy diagnostics", ["log", "report", "support", "clipboard"]]] },
  { id: "reset", tab: "advanced", title: "Reset", keywords: ["reset", "delete", "restore", "defaults", "clear"], rows: [["Restore all settings to defaults…", ["reset", "defaults"]]] },
  { id: "about", tab: "about", title: "About", keywords: ["version", "build", "credits", "third-party", "notices"], rows: [["Third-party credits", ["notices", "open source", "licenses"]]] },
  { id: "updates", tab: "about", title: "Updates", keywords: ["update", "version", "check for updates", "new version", "latest", "automatic"], rows: [["Check for updates automatically", ["automatic", "auto", "daily"]], ["Check for updates", ["check now", "new version", "latest"]]] },
];

export interface SettingsEntry {
  /** Unique within the index. */
  key: string;
  kind: "tab" | "panel" | "row";
  tab: SettingsTab;
  /** The panel an entry lands on; null for a tab. */
  panel: string | null;
  title: string;
  subtitle: string;
  keywords: string[];
  searchable: boolean;
}

function buildIndex(): SettingsEntry[] {
  const out: SettingsEntry[] = [];
  for (const tab of Object.keys(TAB_LABELS) as SettingsTab[]) {
    const label = TAB_LABELS[tab];
    // The About tab shares its title with a panel, which is the one found.
    out.push({ key: `tab:${tab}`, kind: "tab", tab, panel: null, title: label, subtitle: "Settings", keywords: [], searchable: tab !== "about" });
    for (const p of PANELS.filter((x) => x.tab === tab)) {
      settingsSectionTabs.set(p.id, p.tab);
      out.push({ key: `panel:${p.id}`, kind: "panel", tab, panel: p.id, title: p.title, subtitle: label, keywords: [...p.keywords, label], searchable: true });
      for (const [title, kws] of p.rows) {
        out.push({ key: `row:${p.id}:${title}`, kind: "row", tab, panel: p.id, title, subtitle: `${label} ▸ ${p.title}`, keywords: [...kws, p.title], searchable: true });
      }
    }
  }
  return out;
}

export const SETTINGS_INDEX: readonly SettingsEntry[] = buildIndex();

const RESPELL: Record<string, string> = {
  analyse: "analyze",
  analysed: "analyzed",
  analysing: "analyzing",
  colour: "color",
  catalogue: "catalog",
  "plug-in": "plugin",
  "plug-ins": "plugins",
};

/** Trimmed, lower-cased, blank runs collapsed, each word respelled. */
export function normaliseSettingsQuery(q: string): string {
  return words(q)
    .map((w) => RESPELL[w] ?? w)
    .join(" ");
}

function settingsWordScore(word: string, title: string, titleWords: string[], keywords: string[]): number {
  const kwWords = keywords.flatMap((k) => k.split(TITLE_SPLIT).filter(Boolean));
  if (title === word) return 1000;
  if (titleWords.includes(word)) return 900;
  if (title.startsWith(word)) return 800;
  if (keywords.includes(word) || kwWords.includes(word)) return 700;
  if (titleWords.some((w) => w.startsWith(word))) return 600;
  if (title.includes(word)) return 400;
  if (keywords.some((k) => k.startsWith(word)) || kwWords.some((k) => k.startsWith(word))) return 300;
  if (keywords.some((k) => k.includes(word))) return 200;
  return 0;
}

/** Score of one entry; null when it is not found. */
export function scoreSettingsEntry(normalised: string, e: SettingsEntry): number | null {
  if (!e.searchable || normalised === "") return null;
  const title = e.title.toLowerCase();
  const penalty = lengthPenalty(e.title);
  if (title === normalised) return 1000 - penalty;
  const titleWords = title.split(TITLE_SPLIT).filter(Boolean);
  const keywords = e.keywords.map((k) => k.toLowerCase());
  const ws = normalised.split(" ");
  let sum = 0;
  for (const w of ws) {
    const s = settingsWordScore(w, title, titleWords, keywords);
    if (s === 0) return null;
    sum += s;
  }
  const whole = keywords.includes(normalised) ? 700 : 0;
  return Math.max(Math.floor(sum / ws.length), whole) - penalty;
}

/** The Settings group: the six tabs for an empty query, else the best five. */
export function searchSettings(query: string, index: readonly SettingsEntry[] = SETTINGS_INDEX): SettingsEntry[] {
  const q = normaliseSettingsQuery(query);
  if (q === "") return index.filter((e) => e.kind === "tab");
  return index
    .map((e, i) => ({ e, i, s: scoreSettingsEntry(q, e) }))
    .filter((r): r is { e: SettingsEntry; i: number; s: number } => r.s !== null && r.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, 5)
    .map((r) => r.e);
}

// Tags ----------------------------------------------------------------------

/** Lower case, runs of anything but letters and digits to "-", no "-" at the ends. */
export function tagForm(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
}

export function suggestTags(query: string, vocab: readonly TagVocabEntryDto[]): { shown: TagVocabEntryDto[]; total: number } {
  if (query.trim() === "") return { shown: [], total: 0 };
  const t = tagForm(query);
  if (t === "") return { shown: [], total: 0 };
  const hits = vocab
    .filter((v) => v.slug.includes(t))
    .sort((a, b) => {
      const pa = a.slug.startsWith(t) ? 0 : 1;
      const pb = b.slug.startsWith(t) ? 0 : 1;
      return pa - pb || b.samples - a.samples || (a.slug < b.slug ? -1 : a.slug > b.slug ? 1 : 0);
    });
  return { shown: hits.slice(0, 5), total: hits.length };
}

export function tagSubtitle(v: TagVocabEntryDto): string {
  if (v.samples === 0 && v.detached > 0) return `no sounds now · ${v.detached} gone`;
  return `${v.samples} ${v.samples === 1 ? "sound" : "sounds"}`;
}
