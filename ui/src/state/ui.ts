// The global interface state: page, selections, inspector, density, text size
// and a few view switches, persisted in part under "quorvelle.ui".

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

export const PAGES = ["projects", "plugins", "samples", "presets", "collections", "review", "playlist", "settings"] as const;
export type Page = (typeof PAGES)[number];
export const SETTINGS_TABS = ["general", "folders", "library", "collections", "advanced", "about"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];
export const DENSITIES = ["compact", "default", "comfortable"] as const;
export type Density = (typeof DENSITIES)[number];
export const TEXT_SCALES = ["small", "default", "large", "larger"] as const;
export type TextScale = (typeof TEXT_SCALES)[number];
export const ZOOM: Record<TextScale, number> = { small: 0.9, default: 1, large: 1.15, larger: 1.3 };
export const NOTE_KINDS = ["project", "sample", "plugin", "preset", "chain"] as const;
export type NoteKind = (typeof NOTE_KINDS)[number];
export type ListKind = "projects" | "plugins" | "samples" | "presets";
/** The selection each list kind keeps. */
export const SELECTION_OF = {
  projects: "selectedProjectId",
  plugins: "selectedPluginId",
  samples: "selectedSampleId",
  presets: "selectedPresetId",
} as const satisfies Record<ListKind, string>;
/** What plays: a sample or bounce by id, or a Collections preview by its item id and label. */
export type PlayingItem = { kind: "sample" | "bounce"; id: number } | { kind: "catalogue"; id: string } | null;

export const INSPECTOR_MIN = 300;
export const INSPECTOR_MAX = 460;
export const RECENT_SEARCHES_MAX = 8;

/**
 * Where a settings section lives. The settings index (built with the command
 * palette) registers its sections here; an unknown section keeps the tab.
 */
export const settingsSectionTabs = new Map<string, SettingsTab>();

export interface UiState {
  page: Page;
  navigations: number;
  density: Density;
  textScale: TextScale;
  inspectorOpen: boolean;
  inspectorFocusRequest: number;
  inspectorWidth: number;
  selectedProjectId: number | null;
  selectedPluginId: number | null;
  selectedSampleId: number | null;
  selectedPresetId: number | null;
  selectedPlaylistId: number | null;
  playlistTab: ListKind;
  settingsTab: SettingsTab;
  settingsSection: string | null;
  settingsFound: string | null;
  settingsFoundSeq: number;
  paletteOpen: boolean;
  paletteQuery: string;
  showKeyConfidence: boolean;
  showMiniGame: boolean;
  gameLargeOpen: boolean;
  playingSampleId: number | null;
  playingBounceId: number | null;
  playingCatalogueId: string | null;
  autoPlaySamples: boolean;
  recentSearches: string[];
  sidebarCollapsed: boolean;
  autoSectionOpen: boolean;
  notesOpen: Partial<Record<NoteKind, boolean>>;
  tourSeen: boolean;
}

export interface UiActions {
  setPage: (page: Page) => void;
  openPlaylist: (id: number, tab: ListKind) => void;
  openSettings: (section?: string) => void;
  openSettingsTab: (tab: SettingsTab) => void;
  setSettingsTab: (tab: SettingsTab) => void;
  clearSettingsSection: () => void;
  clearSettingsFound: () => void;
  landSettings: (found: string) => void;
  setDensity: (v: Density) => void;
  setTextScale: (v: TextScale) => void;
  setInspectorOpen: (v: boolean) => void;
  setShowKeyConfidence: (v: boolean) => void;
  setShowMiniGame: (v: boolean) => void;
  setGameLargeOpen: (v: boolean) => void;
  setAutoPlaySamples: (v: boolean) => void;
  setSidebarCollapsed: (v: boolean) => void;
  setAutoSectionOpen: (v: boolean) => void;
  setPaletteQuery: (v: string) => void;
  setInspectorWidth: (width: number) => void;
  requestInspectorFocus: () => void;
  clearInspectorFocusRequest: () => void;
  selectProject: (id: number | null) => void;
  selectPlugin: (id: number | null) => void;
  selectSample: (id: number | null) => void;
  selectPreset: (id: number | null) => void;
  setPaletteOpen: (open: boolean) => void;
  setPlayingSample: (id: number | null) => void;
  setPlaying: (item: PlayingItem) => void;
  pushRecentSearch: (text: string) => void;
  clearRecentSearches: () => void;
  setNotesOpen: (kind: NoteKind, open: boolean) => void;
  markTourSeen: () => void;
  /** Back to the defaults, with the stored record removed (the settings reset). */
  reset: () => void;
}

export const UI_DEFAULTS: UiState = {
  page: "projects",
  navigations: 0,
  density: "default",
  textScale: "default",
  inspectorOpen: true,
  inspectorFocusRequest: 0,
  inspectorWidth: 380,
  selectedProjectId: null,
  selectedPluginId: null,
  selectedSampleId: null,
  selectedPresetId: null,
  selectedPlaylistId: null,
  playlistTab: "projects",
  settingsTab: "general",
  settingsSection: null,
  settingsFound: null,
  settingsFoundSeq: 0,
  paletteOpen: false,
  paletteQuery: "",
  showKeyConfidence: false,
  showMiniGame: false,
  gameLargeOpen: false,
  playingSampleId: null,
  playingBounceId: null,
  playingCatalogueId: null,
  autoPlaySamples: true,
  recentSearches: [],
  sidebarCollapsed: false,
  autoSectionOpen: true,
  notesOpen: {},
  tourSeen: false,
};

const PERSISTED = [
  "page",
  "density",
  "textScale",
  "inspectorOpen",
  "inspectorWidth",
  "selectedPlaylistId",
  "playlistTab",
  "settingsTab",
  "showKeyConfidence",
  "showMiniGame",
  "autoPlaySamples",
  "recentSearches",
  "sidebarCollapsed",
  "autoSectionOpen",
  "notesOpen",
  "tourSeen",
] as const satisfies readonly (keyof UiState)[];

export const clampInspectorWidth = (w: number) => Math.round(Math.min(INSPECTOR_MAX, Math.max(INSPECTOR_MIN, w)));

export function pushRecent(list: readonly string[], text: string): string[] {
  const t = text.trim();
  if (t === "") return [...list];
  const lower = t.toLowerCase();
  return [t, ...list.filter((s) => s.toLowerCase() !== lower)].slice(0, RECENT_SEARCHES_MAX);
}

const isOneOf = <T extends string>(values: readonly T[], v: unknown): v is T => typeof v === "string" && (values as readonly string[]).includes(v);

/** The store's own merge rule: stored fields over the defaults, with checks. */
export function mergeUi<S extends UiState>(stored: unknown, current: S): S {
  if (typeof stored !== "object" || stored === null) return current;
  const { theme: _theme, ...rest } = stored as Record<string, unknown>;
  const out: Record<string, unknown> = { ...current, ...rest };
  if (!isOneOf(PAGES, rest.page)) out.page = "projects";
  if (!isOneOf(SETTINGS_TABS, rest.settingsTab)) out.settingsTab = "general";
  if (!isOneOf(TEXT_SCALES, rest.textScale)) out.textScale = UI_DEFAULTS.textScale;
  if (!isOneOf(DENSITIES, rest.density)) out.density = UI_DEFAULTS.density;
  const notes: Partial<Record<NoteKind, boolean>> = {};
  if (typeof rest.notesOpen === "object" && rest.notesOpen !== null) {
    for (const [k, v] of Object.entries(rest.notesOpen as Record<string, unknown>)) {
      if (isOneOf(NOTE_KINDS, k) && typeof v === "boolean") notes[k] = v;
    }
  }
  out.notesOpen = notes;
  return out as S;
}

export const UI_STORAGE_KEY = "quorvelle.ui";

export const useUiStore = create<UiState & UiActions>()(
  persist(
    (set, get) => ({
      ...UI_DEFAULTS,
      setPage: (page) => set((s) => ({ page, navigations: s.navigations + 1 })),
      // A playlist opens with nothing of its kind selected: the inspector would
      // otherwise go on showing an item picked on another page or playlist.
      openPlaylist: (id, tab) =>
        set((s) => ({
          page: "playlist",
          selectedPlaylistId: id,
          playlistTab: tab,
          navigations: s.navigations + 1,
          ...(s.page === "playlist" && s.selectedPlaylistId === id ? {} : { [SELECTION_OF[tab]]: null }),
        })),
      openSettings: (section) =>
        set((s) => {
          const tab = section ? settingsSectionTabs.get(section) : undefined;
          return {
            page: "settings",
            settingsSection: section ?? null,
            settingsTab: tab ?? s.settingsTab,
            navigations: s.navigations + 1,
          };
        }),
      openSettingsTab: (tab) =>
        set((s) => ({ page: "settings", settingsTab: tab, settingsSection: null, navigations: s.navigations + 1 })),
      setSettingsTab: (tab) => set({ settingsTab: tab, settingsSection: null }),
      clearSettingsSection: () => set({ settingsSection: null }),
      clearSettingsFound: () => set({ settingsFound: null }),
      landSettings: (found) => set((s) => ({ settingsSection: null, settingsFound: found, settingsFoundSeq: s.settingsFoundSeq + 1 })),
      setDensity: (density) => set({ density }),
      setTextScale: (textScale) => set({ textScale }),
      setInspectorOpen: (inspectorOpen) => set({ inspectorOpen }),
      setShowKeyConfidence: (showKeyConfidence) => set({ showKeyConfidence }),
      setShowMiniGame: (showMiniGame) => set({ showMiniGame }),
      setGameLargeOpen: (gameLargeOpen) => set({ gameLargeOpen }),
      setAutoPlaySamples: (autoPlaySamples) => set({ autoPlaySamples }),
      setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
      setAutoSectionOpen: (autoSectionOpen) => set({ autoSectionOpen }),
      setPaletteQuery: (paletteQuery) => set({ paletteQuery }),
      setInspectorWidth: (width) => set({ inspectorWidth: clampInspectorWidth(width) }),
      requestInspectorFocus: () => set((s) => ({ inspectorFocusRequest: s.inspectorFocusRequest + 1 })),
      clearInspectorFocusRequest: () => set({ inspectorFocusRequest: 0 }),
      selectProject: (selectedProjectId) => set({ selectedProjectId }),
      selectPlugin: (selectedPluginId) => set({ selectedPluginId }),
      selectSample: (selectedSampleId) => set({ selectedSampleId }),
      selectPreset: (selectedPresetId) => set({ selectedPresetId }),
      setPaletteOpen: (open) => set(open ? { paletteOpen: true } : { paletteOpen: false, paletteQuery: "" }),
      setPlayingSample: (id) => set({ playingSampleId: id, playingBounceId: null, playingCatalogueId: null }),
      setPlaying: (item) =>
        set({
          playingSampleId: item?.kind === "sample" ? item.id : null,
          playingBounceId: item?.kind === "bounce" ? item.id : null,
          playingCatalogueId: item?.kind === "catalogue" ? item.id : null,
        }),
      pushRecentSearch: (text) => {
        if (text.trim() === "") return;
        set({ recentSearches: pushRecent(get().recentSearches, text) });
      },
      clearRecentSearches: () => set({ recentSearches: [] }),
      setNotesOpen: (kind, open) => set((s) => ({ notesOpen: { ...s.notesOpen, [kind]: open } })),
      markTourSeen: () => set({ tourSeen: true }),
      reset: () => {
        set({ ...UI_DEFAULTS });
        useUiStore.persist.clearStorage();
      },
    }),
    {
      name: UI_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => Object.fromEntries(PERSISTED.map((k) => [k, s[k]])) as Partial<UiState>,
      merge: (stored, current) => mergeUi(stored, current),
    },
  ),
);
