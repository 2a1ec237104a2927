// What the Collections page does: refresh the catalogue (on the page, in the
// background, then update installed chains), install, update and remove a
// chain, and play its previews through the one player.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import { currentKey, getPlaybackState, playCatalogue, stopPlayback, subscribePlayback } from "../../audio/AudioPlayer";
import { api } from "../../core/api";
import type { CatalogueItemDto, CatalogueRefreshReasonDto, CatalogueSettingsDto } from "../../core/dto";
import { errorKind, showError } from "../../core/errors";
import { queryClient as defaultClient } from "../../core/queryClient";
import { queryKeys } from "../../core/queryKeys";
import { fileSrc } from "../../core/shell";
import { useUiStore } from "../../state/ui";
import { destinationName, inLiveLine, installedDestinationName } from "./model";
import { useCollectionsStore } from "./store";
import { REVEAL } from "../../core/platform";

export const useRefreshing = create<{ refreshing: boolean }>()(() => ({ refreshing: false }));

function readAgain(qc: QueryClient, ...keys: (readonly unknown[])[]) {
  return Promise.all(keys.map((k) => qc.invalidateQueries({ queryKey: k }))).then(() => {});
}

/** After a refresh that brought a new catalogue: update installed chains that should follow it. */
export async function autoUpdateChains(qc: QueryClient = defaultClient): Promise<void> {
  try {
    const r = await api.catalogueAutoUpdate();
    const n = r.updated.length;
    if (n === 0) return;
    await readAgain(qc, queryKeys.catalogueItems, queryKeys.catalogueStatus);
    toast.success(n === 1 ? "Updated 1 chain to its newest version" : `Updated ${n} chains to their newest versions`);
  } catch {
    // The automatic update stays silent; the next refresh tries again.
  }
}

const worked = (outcome: string) => outcome !== "recent" && outcome !== "not_asked";

/** A refresh the page asks for: its failure shows; a new catalogue is read and followed by the automatic update. */
export async function refreshCatalogue(reason: CatalogueRefreshReasonDto, qc: QueryClient = defaultClient): Promise<void> {
  useRefreshing.setState({ refreshing: true });
  try {
    const reply = await api.catalogueRefresh(reason);
    if (worked(reply.outcome)) useCollectionsStore.getState().setLastRefresh(reply);
    qc.setQueryData(queryKeys.catalogueStatus, reply.status);
    if (reply.outcome === "updated" || reply.outcome === "unchanged") await readAgain(qc, queryKeys.catalogueItems);
    if (reply.outcome === "updated") await autoUpdateChains(qc);
  } catch (e) {
    showError(e);
  } finally {
    useRefreshing.setState({ refreshing: false });
  }
}

const HOUR_MS = 3_600_000;
const background = { started: false };

/** Once per page life at launch, then every hour; silent. Mounted by the frame. */
export function useBackgroundCatalogueRefresh(): void {
  const qc = useQueryClient();
  useEffect(() => {
    const run = async (reason: CatalogueRefreshReasonDto) => {
      try {
        const reply = await api.catalogueRefresh(reason);
        if (worked(reply.outcome)) useCollectionsStore.getState().setLastRefresh(reply);
        qc.setQueryData(queryKeys.catalogueStatus, reply.status);
        if (reply.outcome === "updated") {
          await readAgain(qc, queryKeys.catalogueItems, queryKeys.catalogueStatus);
          await autoUpdateChains(qc);
        }
      } catch {
        // A background refresh says nothing; the page shows the catalogue it has.
      }
    };
    if (!background.started) {
      background.started = true;
      void run("launch");
    }
    const t = setInterval(() => void run("page"), HOUR_MS);
    return () => clearInterval(t);
  }, [qc]);
}

export const resetBackgroundRefreshForTests = () => void (background.started = false);

// ---- installs -----------------------------------------------------------------------

export type InstallFailure = "check_failed" | null;

export interface ChainInstall {
  busy: boolean;
  failure: InstallFailure;
  offline: boolean;
  saved: { path: string; file_name: string } | null;
  add: () => Promise<boolean>;
  download: () => Promise<boolean>;
  update: () => Promise<void>;
  remove: () => Promise<void>;
}

export const revealAction = (path: string) => ({ label: REVEAL, onClick: () => void api.revealPath(path).catch((e: unknown) => showError(e)) });
export const SAVED_HINT = "Drag it onto a track in Live, or into Live's browser.";

/** The install actions of one chain in one view. */
export function useChainInstall(item: CatalogueItemDto, view: "row" | "chain"): ChainInstall {
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<InstallFailure>(null);
  const [offline, setOffline] = useState(false);
  const [saved, setSaved] = useState<{ path: string; file_name: string } | null>(null);

  const run = useCallback(
    async (work: () => Promise<void>): Promise<boolean> => {
      setBusy(true);
      setFailure(null);
      try {
        await work();
        return true;
      } catch (e) {
        const kind = errorKind(e);
        if (kind === "catalogue_check_failed") setFailure("check_failed");
        else if (kind === "catalogue_offline") setOffline(true);
        else if (kind === "collections_folder_missing") void qc.invalidateQueries({ queryKey: queryKeys.catalogueTarget });
        else showError(e);
        return false;
      } finally {
        setBusy(false);
        void readAgain(qc, queryKeys.catalogueItems, queryKeys.catalogueStatus, queryKeys.catalogueTarget);
      }
    },
    [qc],
  );

  const add = useCallback(
    () =>
      run(async () => {
        const r = await api.catalogueInstall(item.id, false);
        const settings = qc.getQueryData<CatalogueSettingsDto>(queryKeys.catalogueSettings);
        toast.success(`Added ${item.title} to ${installedDestinationName(r.destination, settings)}`, {
          description: inLiveLine(r.in_live) ?? undefined,
          action: revealAction(r.path),
        });
        if (r.show_guide) useCollectionsStore.getState().openGuide(item.title);
      }),
    [run, item.id, item.title, qc],
  );

  const download = useCallback(
    () =>
      run(async () => {
        const r = await api.catalogueInstall(item.id, true);
        setSaved({ path: r.path, file_name: r.file_name });
        const settings = qc.getQueryData<CatalogueSettingsDto>(queryKeys.catalogueSettings);
        if (settings?.reveal_after_download !== false) void api.revealPath(r.path).catch((e: unknown) => showError(e));
        if (view === "row") toast.success(`Saved ${r.file_name} to Downloads`, { description: SAVED_HINT, action: revealAction(r.path) });
      }),
    [run, item.id, view, qc],
  );

  const update = useCallback(async () => {
    await run(async () => {
      const r = await api.catalogueUpdate(item.id);
      toast.success(r.kind === "beside_yours" ? `Your copy stays — version ${item.version} is beside it` : `Updated ${item.title} to version ${item.version}`);
    });
  }, [run, item.id, item.title, item.version]);

  const remove = useCallback(async () => {
    await run(async () => {
      await api.catalogueRemove(item.id);
      toast.success(`Removed ${item.title}`);
    });
  }, [run, item.id, item.title]);

  return { busy, failure, offline, saved, add, download, update, remove };
}

/** The destination Install adds to, by name, from the settings. */
export const settingsDestination = (s: CatalogueSettingsDto | null | undefined) => destinationName(s?.install_to, s?.folder);

// ---- previews ----------------------------------------------------------------------

export type PreviewStatus = "idle" | "loading" | "playing" | "error";

export interface PreviewState {
  itemId: string;
  label: string;
  status: PreviewStatus;
  kind: string | null;
  position?: number;
  duration?: number;
}

const layer = {
  generation: 0,
  own: null as PreviewState | null,
  subscribers: new Set<() => void>(),
};

function setOwn(s: PreviewState | null) {
  layer.own = s;
  for (const f of [...layer.subscribers]) f();
}

export const previewKey = (itemId: string, label: string) => `${itemId}:${label}`;

export async function playPreview(itemId: string, label: string): Promise<void> {
  const mine = ++layer.generation;
  stopPlayback();
  setOwn({ itemId, label, status: "loading", kind: null });
  try {
    const media = await api.catalogueMedia(itemId, label);
    if (mine !== layer.generation) return;
    const ui = useUiStore.getState();
    if (ui.playingSampleId !== null || ui.playingBounceId !== null) return setOwn(null);
    playCatalogue(previewKey(itemId, label), fileSrc("quorvelle-catalogue", media.file));
    setOwn(null);
  } catch (e) {
    if (mine !== layer.generation) return;
    setOwn({ itemId, label, status: "error", kind: errorKind(e) });
  }
}

export function stopPreview(): void {
  layer.generation++;
  if (currentKey()?.kind === "catalogue") stopPlayback();
  setOwn(null);
}

/** The preview shown: the layer's own state while it has one, else the player's catalogue key. */
export function shownPreview(): PreviewState | null {
  if (layer.own) return layer.own;
  const key = currentKey();
  if (key?.kind !== "catalogue") return null;
  const at = key.id.lastIndexOf(":");
  const p = getPlaybackState();
  const status: PreviewStatus = p.status === "playing" || p.status === "loading" || p.status === "error" ? p.status : "idle";
  return { itemId: key.id.slice(0, at), label: key.id.slice(at + 1), status, kind: null, position: p.currentTime, duration: p.duration };
}

export function togglePreview(itemId: string, label: string): void {
  const s = shownPreview();
  if (s && s.itemId === itemId && s.label === label && (s.status === "playing" || s.status === "loading")) stopPreview();
  else void playPreview(itemId, label);
}

function subscribePreview(f: () => void) {
  layer.subscribers.add(f);
  const off = subscribePlayback(f);
  return () => {
    layer.subscribers.delete(f);
    off();
  };
}

let lastShown: PreviewState | null = null;
function snapshot(): PreviewState | null {
  const s = shownPreview();
  // The same picture keeps the same object, so React does not draw again for nothing.
  if (s && lastShown && s.itemId === lastShown.itemId && s.label === lastShown.label && s.status === lastShown.status && s.kind === lastShown.kind && s.position === lastShown.position && s.duration === lastShown.duration)
    return lastShown;
  lastShown = s;
  return s;
}

export function useCataloguePreview() {
  const state = useSyncExternalStore(subscribePreview, snapshot);
  return { state, play: playPreview, stop: stopPreview, toggle: togglePreview };
}
