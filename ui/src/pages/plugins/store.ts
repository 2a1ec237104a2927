// Table settings of the plugins list: columns, sort and the saved filters
// are kept between runs; the text, the playlist source and landing are not.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { normaliseWeights, weightsFromPixelSizes, type Weights } from "../../components/list/layout";
import {
  PLUGIN_COLUMN_DEFS,
  PLUGIN_INSTALLED,
  PLUGIN_KINDS,
  PLUGIN_SORTS,
  PLUGIN_SOURCES,
  type Dir,
  type PluginFilters,
  type PluginInstalled,
  type PluginKind,
  type PluginSort,
  type PluginSource,
} from "./model";

interface Persisted {
  columnWeights: Weights;
  layoutMode: "auto" | "manual";
  columnVisibility: Record<string, boolean>;
  kind: PluginKind;
  source: PluginSource;
  format: string;
  installed: PluginInstalled;
  sort: PluginSort;
  dir: Dir;
}

export interface PluginsTableState extends Persisted {
  dropped: string[];
  text: string;
  playlistSource: PluginSource;
  landing: Partial<PluginFilters>;
  landingTarget: number | null;
  setText: (t: string) => void;
  setKind: (v: PluginKind) => void;
  setSource: (v: PluginSource) => void;
  setFormat: (v: string) => void;
  setInstalled: (v: PluginInstalled) => void;
  setPlaylistSource: (v: PluginSource) => void;
  landOnPlugin: (id: number) => void;
  settleLanding: (patch: Partial<PluginFilters>) => void;
  setSort: (key: PluginSort) => void;
  setColumnWeights: (w: Weights) => void;
  setColumnVisibility: (v: Record<string, boolean>) => void;
  resetColumns: () => void;
  setDropped: (ids: string[]) => void;
}

export const PLUGINS_STORAGE_KEY = "quorvelle.plugins";
export const PLUGINS_STORE_VERSION = 2;

const DEFAULTS: Persisted = {
  columnWeights: {},
  layoutMode: "auto",
  columnVisibility: {},
  kind: "all",
  source: "third_party",
  format: "all",
  installed: "all",
  sort: "projects",
  dir: "desc",
};

const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => (typeof v === "string" && (list as readonly string[]).includes(v) ? (v as T) : fallback);

/** The default sort: by projects, or by name when the Projects column is off. */
export const defaultPluginSort = (vis: Record<string, boolean>): { sort: PluginSort; dir: Dir } =>
  vis.projects === false ? { sort: "plugin", dir: "asc" } : { sort: "projects", dir: "desc" };

/** Reads a stored record of any version into valid settings. */
export function readPluginsRecord(stored: unknown, version: number): Persisted {
  const s = (stored !== null && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  let weights = normaliseWeights(s.columnWeights, PLUGIN_COLUMN_DEFS);
  if (version < 1 && Object.keys(weights).length === 0 && s.columnSizing !== undefined) weights = weightsFromPixelSizes(s.columnSizing, PLUGIN_COLUMN_DEFS);
  const vis =
    version < PLUGINS_STORE_VERSION || typeof s.columnVisibility !== "object" || s.columnVisibility === null || Array.isArray(s.columnVisibility)
      ? {}
      : (Object.fromEntries(Object.entries(s.columnVisibility as Record<string, unknown>).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>);
  return {
    columnWeights: weights,
    layoutMode: s.layoutMode === "manual" ? "manual" : "auto",
    columnVisibility: vis,
    kind: oneOf(PLUGIN_KINDS, s.kind, "all"),
    source: oneOf(PLUGIN_SOURCES, s.source, "third_party"),
    format: typeof s.format === "string" ? s.format : "all",
    installed: oneOf(PLUGIN_INSTALLED, s.installed, "all"),
    sort: oneOf(PLUGIN_SORTS, s.sort, "projects"),
    dir: s.dir === "asc" ? "asc" : "desc",
  };
}

const DESC_FIRST = new Set<PluginSort>(["usage", "projects", "instances"]);

export const usePluginsTableStore = create<PluginsTableState>()(
  persist(
    (set, get) => {
      const drop = (...keys: (keyof PluginFilters)[]) => {
        const landing = { ...get().landing };
        for (const k of keys) delete landing[k];
        return landing;
      };
      return {
        ...DEFAULTS,
        dropped: [],
        text: "",
        playlistSource: "all",
        landing: {},
        landingTarget: null,
        setText: (text) => set({ text }),
        setKind: (kind) => set({ kind, landing: drop("kind") }),
        setFormat: (format) => set({ format, landing: drop("format") }),
        setInstalled: (installed) => set({ installed, landing: drop("installed") }),
        setSource: (source) => set({ source, format: "all", landing: drop("source", "format") }),
        setPlaylistSource: (playlistSource) => set({ playlistSource }),
        landOnPlugin: (id) => set({ text: "", landingTarget: id }),
        settleLanding: (patch) => set({ landing: { ...get().landing, ...patch }, landingTarget: null }),
        setSort: (key) => {
          const s = get();
          if (s.sort === key) set({ dir: s.dir === "asc" ? "desc" : "asc" });
          else set({ sort: key, dir: DESC_FIRST.has(key) ? "desc" : "asc" });
        },
        setColumnWeights: (w) => set({ columnWeights: normaliseWeights(w, PLUGIN_COLUMN_DEFS), layoutMode: "manual" }),
        setColumnVisibility: (columnVisibility) => {
          const s = get();
          set(columnVisibility[s.sort] === false ? { columnVisibility, ...defaultPluginSort(columnVisibility) } : { columnVisibility });
        },
        resetColumns: () => set({ columnWeights: {}, layoutMode: "auto", columnVisibility: {}, sort: "projects", dir: "desc" }),
        setDropped: (ids) => {
          const cur = get().dropped;
          if (cur.length !== ids.length || cur.some((x, i) => x !== ids[i])) set({ dropped: ids });
        },
      };
    },
    {
      name: PLUGINS_STORAGE_KEY,
      version: PLUGINS_STORE_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => ({
        columnWeights: s.columnWeights,
        layoutMode: s.layoutMode,
        columnVisibility: s.columnVisibility,
        kind: s.kind,
        source: s.source,
        format: s.format,
        installed: s.installed,
        sort: s.sort,
        dir: s.dir,
      }),
      migrate: (stored, version) => readPluginsRecord(stored, version) as unknown as PluginsTableState,
      merge: (stored, current) => ({ ...current, ...readPluginsRecord(stored, PLUGINS_STORE_VERSION) }),
    },
  ),
);

/** The filters that count: a landing override when set, else the stored value. */
export function effectiveFilters(s: Pick<PluginsTableState, "kind" | "source" | "format" | "installed" | "landing">): PluginFilters {
  return {
    kind: s.landing.kind ?? s.kind,
    source: s.landing.source ?? s.source,
    format: s.landing.format ?? s.format,
    installed: s.landing.installed ?? s.installed,
  };
}
