// The playlist actions several places start: copying a sample playlist into its
// folder (from a Curation's menu or the page's button, sharing one "Copying…"
// state), revealing its folder, and asking to keep a sound out of a Curation.

import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { create } from "zustand";
import { api } from "../../core/api";
import type { PlaylistDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { runWrite } from "../../core/writes";
import { syncToast } from "./texts";

interface CopyState {
  running: ReadonlySet<number>;
  set: (id: number, on: boolean) => void;
}

export const useCopyStore = create<CopyState>()((set) => ({
  running: new Set(),
  set: (id, on) =>
    set((s) => {
      const next = new Set(s.running);
      if (on) next.add(id);
      else next.delete(id);
      return { running: next };
    }),
}));

export const useCopying = (id: number | null) => useCopyStore((s) => id !== null && s.running.has(id));

/** Copies a sample playlist's files into its folder and says how it went. */
export function useCopyFiles() {
  const qc = useQueryClient();
  return async (playlist: Pick<PlaylistDto, "id">) => {
    const store = useCopyStore.getState();
    if (store.running.has(playlist.id)) return;
    store.set(playlist.id, true);
    try {
      const r = await runWrite(qc, "playlistSync", playlist.id);
      const t = syncToast(r);
      if (t.level === "warning") toast.warning(t.text);
      else toast.success(t.text);
    } catch (e) {
      // A copy the playlist's slots refuse changes nothing: the shown states stay.
      showError(e);
    } finally {
      useCopyStore.getState().set(playlist.id, false);
    }
  };
}

export const revealPlaylist = (id: number) => void api.playlistReveal(id).catch((e: unknown) => showError(e));

interface KeepOutRequest {
  playlist: Pick<PlaylistDto, "id" | "name" | "auto_key">;
  entityId: number;
}

/** The one pending "Keep this sound out" question; the playlist page shows it. */
export const useKeepOutStore = create<{ request: KeepOutRequest | null; ask: (r: KeepOutRequest | null) => void }>()((set) => ({
  request: null,
  ask: (request) => set({ request }),
}));
