// The mock core's settings, support, update and wheel commands: a build with
// no update configuration and no wheel, the way this program answers on Linux.

import type { CatalogueSettingsDto, CatalogueStatusDto, CatalogueTargetDto, ChainInstallTargetDto, LiveAppDto, SettingsDto } from "../core/dto";
import type { Handler } from "./core";
import { SHOWN_DEFAULTS } from "../pages/settings/model";

export const SETTINGS_DEFAULTS: SettingsDto = SHOWN_DEFAULTS;

const SWITCHES = new Set([
  "background_scan",
  "app_updates",
  "download_ask_before_big",
  "show_hidden_projects",
  "bounce_watch",
  "crate_dig_include_finished",
  "crate_dig_favor_forgotten",
  "crate_dig_sounds",
  "folder_access_card",
]);
const CHOICES: Record<string, string[]> = {
  scan_intensity: ["low", "normal"],
  download_fetches: ["sets", "folders"],
  crate_dig_quality: ["auto", "high", "low"],
  crate_dig_style: ["basic", "cinematic"],
};

const invalid = (message: string) => ({ kind: "invalid", message });

export const LIVE_APPS: LiveAppDto[] = [
  { name: "Ableton Live 11 Suite", path: "/Applications/Ableton Live 11 Suite.app", version: "11.3.25", is_beta: false },
  { name: "Ableton Live 12 Suite", path: "/Applications/Ableton Live 12 Suite.app", version: "12.1.5", is_beta: false },
];

const COLLECTIONS = "/home/producer/.local/share/Quorvelle/Collections";

export function supportHandlers(): Record<string, Handler> {
  const settings: SettingsDto = { ...SETTINGS_DEFAULTS };
  const apps = [...LIVE_APPS];
  const catalogue: CatalogueSettingsDto = {
    install_to: "collections",
    folder: null,
    sort_by_category: true,
    downloads_folder: null,
    connect: false,
    collections_folder: COLLECTIONS,
    on_install: "add",
    reveal_after_download: true,
    auto_update: true,
  };
  const chainTarget: ChainInstallTargetDto = { root: null, subfolder: null, suggested_root: "/home/producer/Music/Ableton/User Library", suggested_subfolder: "Presets/Audio Effects/Audio Effect Rack/Quorvelle" };
  const status = (): CatalogueStatusDto => ({ state: catalogue.connect ? "not_loaded" : "not_connected", channel: "stable", testing: false, sequence: null, generated_at: null, checked_at: null, items: 0, installed: 0, updates: 0 });
  return {
    catalogue_settings: () => catalogue,
    set_catalogue_settings: (a) => {
      Object.assign(catalogue, a.settings);
      return catalogue;
    },
    catalogue_target: (): CatalogueTargetDto => ({
      install_to: catalogue.install_to,
      folder: catalogue.install_to === "collections" ? COLLECTIONS : catalogue.folder,
      exists: false,
      missing: false,
      chains: 0,
      category_folders: 0,
      in_live: { state: "not_listed", live_version: "12.1.5", crumbs: [] },
      guide: "not_seen",
    }),
    catalogue_status: status,
    catalogue_connect: (a) => {
      catalogue.connect = Boolean(a.on);
      return status();
    },
    chain_install_target: () => chainTarget,
    set_chain_install_target: (a) => {
      chainTarget.root = String(a.root);
      chainTarget.subfolder = (a.subfolder as string | null) ?? null;
      return chainTarget;
    },
    docs_open: () => null,
    get_settings: () => settings,
    set_setting: (a) => {
      const key = String(a.key);
      const value = String(a.value);
      const s = settings as unknown as Record<string, unknown>;
      if (SWITCHES.has(key)) {
        if (value !== "on" && value !== "off") throw invalid(`${key} must be on or off`);
        s[key] = value === "on";
      } else if (key in CHOICES) {
        if (!CHOICES[key]!.includes(value)) throw invalid(`${key} must be ${CHOICES[key]!.join(" or ")}`);
        s[key] = value;
      } else if (key === "ableton_app") {
        if (value !== "" && !apps.some((x) => x.path === value)) throw invalid("That app isn't one of the Ableton Live apps Quorvelle found.");
        settings.ableton_app = value === "" ? null : value;
      } else throw invalid(`unknown setting ${key}`);
      return null;
    },
    list_live_apps: () => apps,
    update_status: () => ({ current: "1.0.1", configured: false, last_checked_at: null, needs_macos: null }),
    update_check: () => ({ state: "not_configured", current: "1.0.1", version: null, notes: null, failure: null, last_checked_at: null, needs_macos: null }),
    update_install: () => {
      throw invalid("Quorvelle couldn't install the update. Contact support.");
    },
    zuvir_status: () => ({ availability: "not_mac", running: false, version: null, accessibility: null, setup_done: null, stand_down: null }),
    zuvir_open: () => ({ kind: "not_mac" }),
    zuvir_open_settings: () => ({ kind: "not_mac" }),
    zuvir_close: () => null,
    crash_notice: () => null,
    crash_notice_dismiss: () => null,
    launch_place: () => null,
    move_to_applications: () => null,
    adoption_notice_take: () => null,
    bug_report: (a) => `${String(a.description)}\n\n${a.includeDiagnostics ? "Quorvelle 1.0.1 (debug)\nlinux x86_64\n" : ""}`,
    bug_report_mail: () => {
      throw invalid("This version of Quorvelle has no support email address. Use Copy report instead.");
    },
    reveal_log_folder: () => null,
    diagnostics_report: () => "Quorvelle 1.0.1 (debug)\nlinux x86_64\nNo crash note.",
    shop_open: () => null,
    third_party_notices: () => "SQLite — public domain.\nnlohmann/json — MIT License.",
    open_source_licenses: () => "MIT License\n\nPermission is hereby granted, free of charge, …",
  };
}
