// Table settings of the presets list. Only the columns, the sort and whether
// edited defaults are shown are kept between runs; every filter starts fresh.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { normaliseWeights, type Weights } from "../../components/list/layout";
import { PRESET_COLUMN_DEFS, PRESET_SORTS, type Dir, type FileFilter, type PresetFilters, type PresetSort } from "./model";

interface Persisted {
  columnWeights: Weights;
  layoutMode: "auto" | "manual";
  columnVisibility: Record<string, boolean>;
  showEditedDefaults: boolean;
  sort: PresetSort;
  dir: Dir;
}

export interface PresetsTableState extends Persisted, PresetFilters {
  dropped: string[];
  text: string;
  showHidden: boolean;
  landingEditedDefaults: boolean;
  landingTarget: number | null;
  setText: (t: string) => void;
  setPlugin: (v: string | null) => void;
  setTags: (v: string[]) => void;
  setTagMode: (v: "all" | "any") => void;
  setFile: (v: FileFilter) => void;
  setShowHidden: (v: boolean) => void;
  widenFilters: () => void;
  setShowEditedDefaults: (v: boolean) => void;
  landOnPreset: (id: number, editedDefault: boolean) => void;
  showEditedDefaultsForSession: () => void;
  settleLanding: (patch?: Partial<PresetFilters>) => void;
  setSort: (key: PresetSort) => void;
  setColumnWeights: (w: Weights) => void;
  setColumnVisibility: (v: Record<string, boolean>) => void;
  resetColumns: () => void;
  setDropped: (ids: string[]) => void;
}

export const PRESETS_STORAGE_KEY = "quorvelle.presets";
export const PRESETS_STORE_VERSION = 3;
export const DEFAULT_PRESET_VISIBILITY: Record<string, boolean> = { author: false, where: false };

const DEFAULTS: Persisted = {
  columnWeights: {},
  layoutMode: "auto",
  columnVisibility: { ...DEFAULT_PRESET_VISIBILITY },
  showEditedDefaults: false,
  sort: "projects",
  dir: "desc",
};
const FILTER_DEFAULTS: PresetFilters = { plugin: null, tags: [], tagMode: "all", file: "any" };

export const defaultPresetSort = (vis: Record<string, boolean>): { sort: PresetSort; dir: Dir } =>
  vis.projects === false ? { sort: "preset", dir: "asc" } : { sort: "projects", dir: "desc" };

/** Reads a stored record of any version into valid settings. */
export function readPresetsRecord(stored: unknown, version: number): Persisted {
  const s = (stored !== null && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  const old = version < PRESETS_STORE_VERSION;
  const visOk = typeof s.columnVisibility === "object" && s.columnVisibility !== null && !Array.isArray(s.columnVisibility);
  return {
    columnWeights: old ? {} : normaliseWeights(s.columnWeights, PRESET_COLUMN_DEFS),
    layoutMode: !old && s.layoutMode === "manual" ? "manual" : "auto",
    columnVisibility:
      old || !visOk
        ? { ...DEFAULT_PRESET_VISIBILITY }
        : (Object.fromEntries(Object.entries(s.columnVisibility as Record<string, unknown>).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>),
    showEditedDefaults: s.showEditedDefaults === true,
    sort: typeof s.sort === "string" && (PRESET_SORTS as readonly string[]).includes(s.sort) ? (s.sort as PresetSort) : "projects",
    dir: s.dir === "asc" ? "asc" : "desc",
  };
}

const DESC_FIRST = new Set<PresetSort>(["projects", "uses", "last_used"]);

export const usePresetsTableStore = create<PresetsTableState>()(
  persist(
    (set, get) => ({
      ...DEFAULTS,
      ...FILTER_DEFAULTS,
      dropped: [],
      text: "",
      showHidden: false,
      landingEditedDefaults: false,
      landingTarget: null,
      setText: (text) => set({ text }),
      setPlugin: (plugin) => set({ plugin }),
      setTags: (tags) => set({ tags }),
      setTagMode: (tagMode) => set({ tagMode }),
      setFile: (file) => set({ file }),
      setShowHidden: (showHidden) => set({ showHidden }),
      widenFilters: () => set({ plugin: null, tags: [], file: "any" }),
      setShowEditedDefaults: (showEditedDefaults) => set({ showEditedDefaults, landingEditedDefaults: false }),
      landOnPreset: (id, editedDefault) =>
        set({ text: "", landingTarget: id, ...(editedDefault && !get().showEditedDefaults ? { landingEditedDefaults: true } : {}) }),
      showEditedDefaultsForSession: () => {
        if (!get().showEditedDefaults) set({ landingEditedDefaults: true });
      },
      settleLanding: (patch = {}) => set({ ...patch, landingTarget: null }),
      setSort: (key) => {
        const s = get();
        if (s.sort === key) set({ dir: s.dir === "asc" ? "desc" : "asc" });
        else set({ sort: key, dir: DESC_FIRST.has(key) ? "desc" : "asc" });
      },
      setColumnWeights: (w) => set({ columnWeights: normaliseWeights(w, PRESET_COLUMN_DEFS), layoutMode: "manual" }),
      setColumnVisibility: (columnVisibility) => {
        const s = get();
        set(columnVisibility[s.sort] === false ? { columnVisibility, ...defaultPresetSort(columnVisibility) } : { columnVisibility });
      },
      resetColumns: () => set({ columnWeights: {}, layoutMode: "auto", columnVisibility: { ...DEFAULT_PRESET_VISIBILITY }, sort: "projects", dir: "desc" }),
      setDropped: (ids) => {
        const cur = get().dropped;
        if (cur.length !== ids.length || cur.some((x, i) => x !== ids[i])) set({ dropped: ids });
      },
    }),
    {
      name: PRESETS_STORAGE_KEY,
      version: PRESETS_STORE_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => ({
        columnWeights: s.columnWeights,
        layoutMode: s.layoutMode,
        columnVisibility: s.columnVisibility,
        showEditedDefaults: s.showEditedDefaults,
        sort: s.sort,
        dir: s.dir,
      }),
      migrate: (stored, version) => readPresetsRecord(stored, version) as unknown as PresetsTableState,
      merge: (stored, current) => ({ ...current, ...readPresetsRecord(stored, PRESETS_STORE_VERSION) }),
    },
  ),
);
