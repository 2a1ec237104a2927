// The settings page's tables and pure rules: the panels and their sections,
// the core settings' defaults, the chosen Live application and the
// Collections panels' wording.

import type { CatalogueInstallToDto, CatalogueTargetDto, LiveAppDto, SettingsDto } from "../../core/dto";
import type { SettingsTab } from "../../state/ui";
import { platformWords, WORDS } from "../../core/platform";

export const TABS: readonly { id: SettingsTab; label: string }[] = [
  { id: "general", label: "General" },
  { id: "folders", label: "Folders" },
  { id: "library", label: "Library" },
  { id: "collections", label: "Collections" },
  { id: "advanced", label: "Advanced" },
  { id: "about", label: "About" },
];

/** Each section's tab and the id of its panel's heading, by which the page lands on it. */
export const SECTIONS: Readonly<Record<string, { tab: SettingsTab; heading: string }>> = {
  "open-sets-with": { tab: "general", heading: "live-h" },
  wheel: { tab: "general", heading: "zuvir-h" },
  appearance: { tab: "general", heading: "look-h" },
  "sample-preview": { tab: "general", heading: "playback-h" },
  "key-detection": { tab: "general", heading: "key-detect-h" },
  tour: { tab: "general", heading: "tour-h" },
  "folder-access": { tab: "folders", heading: "folder-access-card" },
  "project-folders": { tab: "folders", heading: "roots-h-projects" },
  "bounce-folders": { tab: "folders", heading: "bounce-folders-h" },
  "sample-folders": { tab: "folders", heading: "roots-h-samples" },
  "preset-folders": { tab: "folders", heading: "roots-h-presets" },
  "plugin-folders": { tab: "folders", heading: "roots-h-plugins" },
  "serum-folders": { tab: "folders", heading: "serum-folders-h" },
  scanning: { tab: "library", heading: "scanning-h" },
  bounces: { tab: "library", heading: "bounces-h" },
  "hidden-projects": { tab: "library", heading: "hidden-projects-h" },
  "crate-dig": { tab: "library", heading: "crate-dig-h" },
  "online-only": { tab: "library", heading: "online-only-h" },
  "sample-analysis": { tab: "library", heading: "samples-h" },
  "installed-chains": { tab: "library", heading: "installed-chains-h" },
  "library-database": { tab: "library", heading: "db-h" },
  "where-chains-go": { tab: "collections", heading: "chains-where-h" },
  "in-ableton-live": { tab: "collections", heading: "chains-live-h" },
  "collections-downloads": { tab: "collections", heading: "chains-downloads-h" },
  "collections-updates": { tab: "collections", heading: "collections-privacy-h" },
  diagnostics: { tab: "advanced", heading: "settings-diagnostics-h" },
  reset: { tab: "advanced", heading: "reset-h" },
  about: { tab: "about", heading: "about-h" },
  updates: { tab: "about", heading: "updates-h" },
};

/** What get_settings reports for a key never written, and what the restore writes back. */
export const SETTING_DEFAULTS = {
  ableton_app: "",
  background_scan: "on",
  scan_intensity: "normal",
  bounce_watch: "on",
  show_hidden_projects: "off",
  crate_dig_style: "cinematic",
  crate_dig_quality: "auto",
  crate_dig_include_finished: "off",
  crate_dig_favor_forgotten: "off",
  crate_dig_sounds: "on",
  download_fetches: "sets",
  download_ask_before_big: "on",
  app_updates: "on",
  folder_access_card: "on",
} as const;

export type SettingKey = keyof typeof SETTING_DEFAULTS;

/** The settings record shown while the core's reply has not arrived. */
export const SHOWN_DEFAULTS: SettingsDto = {
  ableton_app: null,
  scan_jobs: null,
  background_scan: true,
  scan_intensity: "normal",
  app_updates: true,
  download_fetches: "sets",
  download_ask_before_big: true,
  show_hidden_projects: false,
  bounce_watch: true,
  crate_dig_include_finished: false,
  crate_dig_favor_forgotten: false,
  crate_dig_sounds: true,
  folder_access_card: true,
  crate_dig_style: "cinematic",
  crate_dig_quality: "auto",
};

/**
 * The chosen Live application: the row picked on the page and not refused,
 * else the stored one, else the last listed application that is not a beta.
 */
export function chosenLive(apps: readonly LiveAppDto[], stored: string | null | undefined, picked: string | null): string | null {
  if (picked !== null) return picked;
  if (stored) return stored;
  const release = apps.filter((a) => !a.is_beta);
  return release.length > 0 ? release[release.length - 1]!.path : null;
}

const plural = (n: number, one: string, many: string) => `${n.toLocaleString()} ${n === 1 ? one : many}`;

export const lastComponent = (p: string) => p.replace(/\/+$/, "").split("/").pop() || p;

/** The place a chain goes: "Quorvelle Collections", or the chosen folder's name. */
export function placeName(installTo: CatalogueInstallToDto, folder: string | null): string {
  return installTo === "collections" ? "Quorvelle Collections" : folder ? lastComponent(folder) : "";
}

/** The words of "Add to {place}". */
export function addPlace(installTo: CatalogueInstallToDto | null, folder: string | null): string {
  if (installTo === "user_library") return "Live's User Library";
  if (installTo === "folder") return folder ? lastComponent(folder) : "your chosen folder";
  return "Quorvelle Collections";
}

/** The status line under the chosen place; a caution badge when the folder is missing. */
export function targetLine(t: CatalogueTargetDto): { caution: boolean; text: string } | null {
  if (t.missing) return { caution: true, text: `Can't find the ${placeName(t.install_to, t.folder)} folder` };
  if (!t.exists) return t.install_to === "collections" ? { caution: false, text: "Made when you add your first chain" } : null;
  const chains = plural(t.chains, "chain", "chains");
  return { caution: false, text: t.category_folders > 0 ? `${chains} in ${plural(t.category_folders, "category folder", "category folders")}` : chains };
}

export interface InLiveView {
  tone: "caution" | "gain" | "neutral";
  badge: string;
  line: string;
  detail: string | null;
  guide: boolean;
}

export function inLiveView(t: CatalogueTargetDto): InLiveView {
  const name = placeName(t.install_to, t.folder);
  const live = t.in_live.live_version ? `Live ${t.in_live.live_version}` : "Live";
  const userLibrary = "Chains go into Live's User Library, which Live always shows.";
  if (t.missing)
    return {
      tone: "caution",
      badge: "Folder missing",
      line: `Can't find the ${name} folder. Choose another under Where chains go, or press Install on any chain to fix it.`,
      detail: null,
      guide: false,
    };
  switch (t.in_live.state) {
    case "user_library":
      return { tone: "gain", badge: "In Live's browser", line: userLibrary, detail: null, guide: false };
    case "listed":
      return t.install_to === "user_library"
        ? { tone: "gain", badge: "In Live's browser", line: userLibrary, detail: `Checked in ${live}'s list of Places`, guide: false }
        : {
            tone: "gain",
            badge: "In Live's browser",
            line: `${name} is in Live's browser, under Places.`,
            detail: `Checked in ${live}'s list of Places · new chains show up there by themselves`,
            guide: true,
          };
    case "not_listed":
      return t.guide === "done"
        ? {
            tone: "neutral",
            badge: "Waiting to confirm",
            line: "Live saves its list of Places when it quits, so Quorvelle confirms it after you next quit Live.",
            detail: null,
            guide: true,
          }
        : { tone: "caution", badge: "Not in Live's browser", line: `Add ${name} to Live's browser once, under Places, and every chain you add shows up there.`, detail: null, guide: true };
    case "no_live":
      return { tone: "neutral", badge: "Couldn't check", line: `Quorvelle couldn't find Live's settings on this ${WORDS.computer}.`, detail: null, guide: true };
    default:
      return { tone: "neutral", badge: "Couldn't check", line: `Quorvelle couldn't read ${live}'s list of Places.`, detail: null, guide: true };
  }
}

/** The system and processor line of the About panel. */
export function platformLine(os: string, arch: string): string {
  const system = ({ macos: platformWords(true).system, windows: "Windows", linux: "Linux" } as Record<string, string>)[os] ?? os;
  // Only a Mac's processor is named by its maker; elsewhere "x86_64" says
  // nothing of whether it is Intel or AMD, so the architecture is named.
  return `${system} · ${platformWords(os === "macos").cpuName(arch)}`;
}
