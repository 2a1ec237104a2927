// Table settings of the samples list, kept between runs: columns, sort and
// the saved filters. The text, the shuffle and the landing overrides are not.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { normaliseWeights, weightsFromPixelSizes, type Weights } from "../../components/list/layout";
import {
  defaultSampleSort,
  firstDir,
  MAX_FILTER_TAGS,
  MAX_PROJECTS,
  SAMPLE_COLUMN_DEFS,
  SAMPLE_SORTS,
  sortHidden,
  type Dir,
  type SampleSort,
  type Scope,
} from "./model";

export interface SampleFilters {
  missingOnly: boolean;
  minProjects: number;
  tags: string[];
  scope: Scope;
}

interface Persisted extends SampleFilters {
  showHidden: boolean;
  tagMode: "all" | "any";
  sort: SampleSort;
  dir: Dir;
  columnWeights: Weights;
  layoutMode: "auto" | "manual";
  columnVisibility: Record<string, boolean>;
}

export interface SamplesTableState extends Persisted {
  text: string;
  shuffleSeed: number | null;
  previousSort: { sort: SampleSort; dir: Dir } | null;
  landing: Partial<SampleFilters>;
  dropped: string[];
  set: (patch: Partial<Persisted & { text: string }>) => void;
  widenForSession: (patch: Partial<SampleFilters>) => void;
  rewriteSavedTags: (tags: string[]) => void;
  setSort: (sort: SampleSort) => void;
  setShuffle: (on: boolean) => void;
  reroll: () => void;
  setColumnWeights: (w: Weights) => void;
  setColumnVisibility: (v: Record<string, boolean>) => void;
  resetColumns: () => void;
  setDropped: (ids: string[]) => void;
}

export const SAMPLES_STORAGE_KEY = "quorvelle.samples";
export const SAMPLES_STORE_VERSION = 2;
const DEFAULT_VISIBILITY = { uses: false };

const DEFAULTS: Persisted = {
  showHidden: false,
  missingOnly: false,
  minProjects: 1,
  tags: [],
  tagMode: "all",
  scope: "projects",
  sort: "usage",
  dir: "desc",
  columnWeights: {},
  layoutMode: "auto",
  columnVisibility: DEFAULT_VISIBILITY,
};

const FILTER_KEYS = ["missingOnly", "minProjects", "tags", "scope"] as const;

/** "Used in ≥" from anything typed or stored: a whole number from 1 up, else 1. */
export function parseMinProjects(v: unknown): number {
  let n: number;
  if (typeof v === "number") n = v;
  else if (typeof v === "string" && v.trim() !== "") n = Number(v.trim());
  else return 1;
  if (!Number.isFinite(n)) return 1;
  return Math.min(MAX_PROJECTS, Math.max(1, Math.trunc(n)));
}

/** Non-empty, unique tag texts, at most the filter's limit. */
export function cleanTags(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  const out: string[] = [];
  for (const t of v) if (typeof t === "string" && t !== "" && !out.includes(t)) out.push(t);
  return out.slice(0, MAX_FILTER_TAGS);
}

const newSeed = () => Math.floor(Math.random() * 2 ** 32);

/** Reads a stored record of any version into valid settings. */
export function readSamplesRecord(stored: unknown, version: number): Persisted {
  const s = (stored !== null && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  let weights = normaliseWeights(s.columnWeights, SAMPLE_COLUMN_DEFS);
  if (version < 1 && s.columnSizing !== undefined) weights = weightsFromPixelSizes(s.columnSizing, SAMPLE_COLUMN_DEFS);
  const visOk = version >= SAMPLES_STORE_VERSION && typeof s.columnVisibility === "object" && s.columnVisibility !== null && !Array.isArray(s.columnVisibility);
  const vis = visOk
    ? (Object.fromEntries(Object.entries(s.columnVisibility as Record<string, unknown>).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>)
    : { ...DEFAULT_VISIBILITY };
  let sort = typeof s.sort === "string" && (SAMPLE_SORTS as readonly string[]).includes(s.sort) && s.sort !== "shuffle" ? (s.sort as SampleSort) : null;
  let dir: Dir = s.dir === "asc" ? "asc" : "desc";
  if (sort === null || sortHidden(sort, vis)) ({ sort, dir } = defaultSampleSort(vis));
  return {
    showHidden: s.showHidden === true,
    missingOnly: s.missingOnly === true,
    minProjects: parseMinProjects(s.minProjects),
    tags: cleanTags(s.tags),
    tagMode: s.tagMode === "any" ? "any" : "all",
    scope: s.scope === "all" ? "all" : "projects",
    sort,
    dir,
    columnWeights: weights,
    layoutMode: s.layoutMode === "manual" ? "manual" : "auto",
    columnVisibility: vis,
  };
}

export const useSamplesTableStore = create<SamplesTableState>()(
  persist(
    (set, get) => ({
      ...DEFAULTS,
      text: "",
      shuffleSeed: null,
      previousSort: null,
      landing: {},
      dropped: [],
      set: (patch) => {
        const landing = { ...get().landing };
        for (const k of FILTER_KEYS) if (k in patch) delete landing[k];
        const next = { ...patch };
        if ("minProjects" in next) next.minProjects = parseMinProjects(next.minProjects);
        if ("tags" in next) next.tags = cleanTags(next.tags);
        set({ ...next, landing });
      },
      widenForSession: (patch) => set({ landing: { ...get().landing, ...patch } }),
      rewriteSavedTags: (tags) => set({ tags: cleanTags(tags) }),
      setSort: (sort) => {
        const s = get();
        if (s.sort === sort) set({ dir: s.dir === "asc" ? "desc" : "asc", shuffleSeed: null, previousSort: null });
        else set({ sort, dir: firstDir(sort), shuffleSeed: null, previousSort: null });
      },
      setShuffle: (on) => {
        const s = get();
        if (on) set({ previousSort: s.sort === "shuffle" ? s.previousSort : { sort: s.sort, dir: s.dir }, sort: "shuffle", dir: "asc", shuffleSeed: newSeed() });
        else {
          const back = s.previousSort && !sortHidden(s.previousSort.sort, s.columnVisibility) ? s.previousSort : defaultSampleSort(s.columnVisibility);
          set({ ...back, previousSort: null, shuffleSeed: null });
        }
      },
      reroll: () => set({ shuffleSeed: newSeed() }),
      setColumnWeights: (w) => set({ columnWeights: normaliseWeights(w, SAMPLE_COLUMN_DEFS), layoutMode: "manual" }),
      setColumnVisibility: (columnVisibility) => {
        const s = get();
        set(sortHidden(s.sort, columnVisibility) ? { columnVisibility, ...defaultSampleSort(columnVisibility) } : { columnVisibility });
      },
      resetColumns: () => {
        const s = get();
        set({
          columnWeights: {},
          layoutMode: "auto",
          columnVisibility: { ...DEFAULT_VISIBILITY },
          ...(s.sort === "shuffle" ? {} : { sort: "usage" as const, dir: "desc" as const }),
        });
      },
      setDropped: (ids) => {
        const cur = get().dropped;
        if (cur.length !== ids.length || cur.some((x, i) => x !== ids[i])) set({ dropped: ids });
      },
    }),
    {
      name: SAMPLES_STORAGE_KEY,
      version: SAMPLES_STORE_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => {
        const sorted = s.sort === "shuffle" ? (s.previousSort ?? { sort: "usage" as const, dir: "desc" as const }) : { sort: s.sort, dir: s.dir };
        return {
          showHidden: s.showHidden,
          missingOnly: s.missingOnly,
          minProjects: s.minProjects,
          tags: s.tags,
          tagMode: s.tagMode,
          scope: s.scope,
          columnWeights: s.columnWeights,
          layoutMode: s.layoutMode,
          columnVisibility: s.columnVisibility,
          ...sorted,
        };
      },
      migrate: (stored, version) => readSamplesRecord(stored, version) as unknown as SamplesTableState,
      merge: (stored, current) => ({ ...current, ...readSamplesRecord(stored, SAMPLES_STORE_VERSION) }),
    },
  ),
);

/** The filters that count: a landing override when set, else the stored value. */
export function effectiveSampleFilters(s: Pick<SamplesTableState, "missingOnly" | "minProjects" | "tags" | "scope" | "landing">): SampleFilters {
  return {
    missingOnly: s.landing.missingOnly ?? s.missingOnly,
    minProjects: s.landing.minProjects ?? s.minProjects,
    tags: s.landing.tags ?? s.tags,
    scope: s.landing.scope ?? s.scope,
  };
}
