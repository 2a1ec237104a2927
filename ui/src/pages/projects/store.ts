// Table settings of the projects list: sort, columns and their widths are kept
// between runs; the typed text, the filter and the dropped columns are not.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import type { ProjectFilterDto } from "../../core/dto";
import { moveInColumnOrder, normaliseColumnOrder, normaliseWeights, weightsFromPixelSizes, type Weights } from "../../components/list/layout";
import { DEFAULT_VISIBILITY, isProjectSort, PROJECT_COLUMN_DEFS, type ProjectSort } from "./model";

export type Dir = "asc" | "desc";

export interface ProjectFilter {
  text: string | null;
  keys: string[];
  live_versions: string[];
  statuses: string[];
  roots: string[];
  bpm_min: number | null;
  bpm_max: number | null;
  finished: boolean | null;
  missing_only: boolean;
  playlist_id: number | null;
  bounces: "any" | "some" | "none" | "stale";
}

export const DEFAULT_FILTER: ProjectFilter = {
  text: null,
  keys: [],
  live_versions: [],
  statuses: [],
  roots: [],
  bpm_min: null,
  bpm_max: null,
  finished: null,
  missing_only: false,
  playlist_id: null,
  bounces: "any",
};

export const asFilterDto = (f: ProjectFilter): ProjectFilterDto => ({ ...f });

const DEFAULT_ORDER = normaliseColumnOrder(null, PROJECT_COLUMN_DEFS);

interface Persisted {
  sort: ProjectSort;
  dir: Dir;
  columnOrder: string[];
  columnVisibility: Record<string, boolean>;
  columnWeights: Weights;
  layoutMode: "auto" | "manual";
}

export interface ProjectsTableState extends Persisted {
  text: string;
  filter: ProjectFilter;
  dropped: string[];
  /** A project the list should bring into view once its row is loaded (not kept between runs). */
  revealId: number | null;
  revealProject: (id: number) => void;
  revealDone: () => void;
  setText: (t: string) => void;
  setFilter: (patch: Partial<ProjectFilter>) => void;
  clearFilter: () => void;
  setSort: (key: ProjectSort) => void;
  setColumnOrder: (order: string[]) => void;
  moveColumn: (from: number, to: number) => void;
  setColumnVisibility: (v: Record<string, boolean>) => void;
  setColumnWeights: (w: Weights) => void;
  resetColumns: () => void;
  setDropped: (ids: string[]) => void;
}

const PERSISTED_DEFAULTS: Persisted = {
  sort: "modified",
  dir: "desc",
  columnOrder: DEFAULT_ORDER,
  columnVisibility: { ...DEFAULT_VISIBILITY },
  columnWeights: {},
  layoutMode: "auto",
};

export const PROJECTS_STORAGE_KEY = "quorvelle.projects";
export const PROJECTS_STORE_VERSION = 2;

const shown = (vis: Record<string, boolean>, id: string) => vis[id] !== false;

/** Reads a stored record of any version into valid settings. */
export function readProjectsRecord(stored: unknown, version: number): Persisted {
  const s = (stored !== null && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  const sortOk = isProjectSort(s.sort);
  const visibility =
    version < PROJECTS_STORE_VERSION || s.columnVisibility === null || typeof s.columnVisibility !== "object" || Array.isArray(s.columnVisibility)
      ? { ...DEFAULT_VISIBILITY }
      : Object.fromEntries(Object.entries(s.columnVisibility as Record<string, unknown>).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>;
  let weights = normaliseWeights(s.columnWeights, PROJECT_COLUMN_DEFS);
  if (Object.keys(weights).length === 0 && s.columnSizing !== undefined) weights = weightsFromPixelSizes(s.columnSizing, PROJECT_COLUMN_DEFS);
  return {
    sort: sortOk ? (s.sort as ProjectSort) : "modified",
    dir: sortOk ? (s.dir === "asc" ? "asc" : "desc") : "desc",
    columnOrder: normaliseColumnOrder(s.columnOrder, PROJECT_COLUMN_DEFS),
    columnVisibility: visibility,
    columnWeights: weights,
    layoutMode: s.layoutMode === "manual" ? "manual" : "auto",
  };
}

/** The sort after a visibility change: a hidden sort column falls back to Modified, then Name. */
export function sortAfterHiding(sort: ProjectSort, dir: Dir, vis: Record<string, boolean>): { sort: ProjectSort; dir: Dir } {
  if (shown(vis, sort)) return { sort, dir };
  if (shown(vis, "modified")) return { sort: "modified", dir: "desc" };
  return { sort: "name", dir: "asc" };
}

export const useProjectsTableStore = create<ProjectsTableState>()(
  persist(
    (set, get) => ({
      ...PERSISTED_DEFAULTS,
      text: "",
      filter: { ...DEFAULT_FILTER },
      dropped: [],
      revealId: null,
      revealProject: (revealId) => set({ revealId }),
      revealDone: () => set({ revealId: null }),
      setText: (text) => set({ text }),
      setFilter: (patch) => set({ filter: { ...get().filter, ...patch } }),
      clearFilter: () => set({ filter: { ...DEFAULT_FILTER, playlist_id: get().filter.playlist_id }, text: "" }),
      setSort: (key) => {
        const s = get();
        if (s.sort === key) set({ dir: s.dir === "asc" ? "desc" : "asc" });
        else set({ sort: key, dir: "asc" });
      },
      setColumnOrder: (order) => set({ columnOrder: normaliseColumnOrder(order, PROJECT_COLUMN_DEFS) }),
      moveColumn: (from, to) => set({ columnOrder: moveInColumnOrder(get().columnOrder, from, to, PROJECT_COLUMN_DEFS) }),
      setColumnVisibility: (columnVisibility) => set({ columnVisibility, ...sortAfterHiding(get().sort, get().dir, columnVisibility) }),
      setColumnWeights: (w) => set({ columnWeights: normaliseWeights(w, PROJECT_COLUMN_DEFS), layoutMode: "manual" }),
      resetColumns: () => set({ ...PERSISTED_DEFAULTS, columnVisibility: { ...DEFAULT_VISIBILITY } }),
      setDropped: (ids) => {
        const cur = get().dropped;
        if (cur.length === ids.length && cur.every((x, i) => x === ids[i])) return;
        set({ dropped: ids });
      },
    }),
    {
      name: PROJECTS_STORAGE_KEY,
      version: PROJECTS_STORE_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => ({
        sort: s.sort,
        dir: s.dir,
        columnOrder: s.columnOrder,
        columnVisibility: s.columnVisibility,
        columnWeights: s.columnWeights,
        layoutMode: s.layoutMode,
      }),
      migrate: (stored, version) => readProjectsRecord(stored, version) as unknown as ProjectsTableState,
      merge: (stored, current) => ({ ...current, ...readProjectsRecord(stored, PROJECTS_STORE_VERSION) }),
    },
  ),
);
