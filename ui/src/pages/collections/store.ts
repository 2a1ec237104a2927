// The Collections page's own state: which genre and chain are open, the genre
// filters, the last refresh that did work, and the folder guide. Only the
// chain view's form and the plug-in filter outlive the run.

import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import type { CatalogueRefreshDto } from "../../core/dto";

export const COLLECTIONS_STORAGE_KEY = "quorvelle.collections";

export type ChainView = "diagram" | "list";

interface Persisted {
  chainView: ChainView;
  worksWithMine: boolean;
}

export interface CollectionsState extends Persisted {
  openCategory: string | null;
  openItem: string | null;
  text: string;
  installedOnly: boolean;
  lastRefresh: CatalogueRefreshDto | null;
  guide: { open: boolean; chain: string | null };
  setOpenCategory: (id: string | null) => void;
  setOpenItem: (id: string | null) => void;
  setChainView: (v: ChainView) => void;
  setText: (t: string) => void;
  setInstalledOnly: (on: boolean) => void;
  setWorksWithMine: (on: boolean) => void;
  setLastRefresh: (r: CatalogueRefreshDto | null) => void;
  openGuide: (chain: string | null) => void;
  closeGuide: () => void;
}

/** A stored record read strictly: anything but exactly "list" and exactly true falls back. */
export function readCollectionsRecord(stored: unknown): Persisted {
  const s = (stored && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  return { chainView: s.chainView === "list" ? "list" : "diagram", worksWithMine: s.worksWithMine === true };
}

export const useCollectionsStore = create<CollectionsState>()(
  persist(
    (set) => ({
      chainView: "diagram",
      worksWithMine: false,
      openCategory: null,
      openItem: null,
      text: "",
      installedOnly: false,
      lastRefresh: null,
      guide: { open: false, chain: null },
      setOpenCategory: (openCategory) => set({ openCategory, openItem: null, text: "" }),
      setOpenItem: (openItem) => set({ openItem }),
      setChainView: (chainView) => set({ chainView }),
      setText: (text) => set({ text }),
      setInstalledOnly: (installedOnly) => set({ installedOnly }),
      setWorksWithMine: (worksWithMine) => set({ worksWithMine }),
      setLastRefresh: (lastRefresh) => set({ lastRefresh }),
      openGuide: (chain) => set({ guide: { open: true, chain } }),
      closeGuide: () => set({ guide: { open: false, chain: null } }),
    }),
    {
      name: COLLECTIONS_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): Persisted => ({ chainView: s.chainView, worksWithMine: s.worksWithMine }),
      merge: (stored, current) => ({ ...current, ...readCollectionsRecord(stored) }),
    },
  ),
);
