// React's view of the player: hooks that re-render only on their own answer,
// the visualiser's mode, and the two effects the Samples page mounts.

import { useEffect, useRef, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { api } from "../core/api";
import { queryClient } from "../core/queryClient";
import { queryKeys } from "../core/queryKeys";
import { useUiStore } from "../state/ui";
import {
  getPlaybackState,
  INITIAL_PLAYBACK,
  subscribePlayback,
  type PlaybackState,
  type PlaybackStatus,
} from "./AudioPlayer";
import * as graph from "./audioGraph";
import {
  COULD_NOT_READ,
  describePlaybackFailure,
  FILE_STATE_TEXT,
  isDownloadError,
  saidAtOnce,
  WAITING_FOR_PERMISSION,
  WAITING_FOR_PERMISSION_HINT,
} from "./failure";

function usePlayback<T>(pick: (s: PlaybackState) => T): T {
  return useSyncExternalStore(subscribePlayback, () => pick(getPlaybackState()));
}

/**
 * The player's state as one sample's player strip sees it: the whole state
 * while that sample is the current sound, the player at rest otherwise. So
 * the events of another sound (its loading, playing and time updates, many a
 * second) never draw that strip again; whether a download of it just ended
 * is its own.
 */
export function useSamplePlayer(sampleId: number) {
  const isCurrent = useUiStore((s) => s.playingSampleId === sampleId);
  const state = usePlayback((s) => (isCurrent ? s : INITIAL_PLAYBACK));
  const justFetched = usePlayback((s) => s.fetchedId === sampleId);
  return { ...state, isCurrent, justFetched };
}

export const usePlaybackStatus = (): PlaybackStatus => usePlayback((s) => s.status);
export const usePlaybackErrorAt = () => usePlayback((s) => s.errorAt);
export const useFetchedId = () => usePlayback((s) => s.fetchedId);

// A list's rows each ask whether they play: only the row that is the current
// sound reads the player's status, so a new status draws that row alone.
export function useIsSamplePlaying(sampleId: number): boolean {
  const current = useUiStore((s) => s.playingSampleId === sampleId);
  return usePlayback((s) => current && s.status === "playing");
}

export function useIsSampleDownloading(sampleId: number): boolean {
  const current = useUiStore((s) => s.playingSampleId === sampleId);
  return usePlayback((s) => current && s.status === "fetching");
}

export function useIsBouncePlaying(bounceId: number): boolean {
  const current = useUiStore((s) => s.playingBounceId === bounceId);
  return usePlayback((s) => current && s.status === "playing");
}

export const usePlayingBounceId = () => useUiStore((s) => s.playingBounceId);

// ---- the visualiser's mode --------------------------------------------------------

export type AnalyserMode = "off" | "idle" | "active" | "paused";

const LOADING_GRACE_MS = 2_000;

const mode = {
  value: "idle" as AnalyserMode,
  subscribers: new Set<() => void>(),
  loadingTimer: null as ReturnType<typeof setTimeout> | null,
  loadingExpired: false,
  wired: false,
  offWarned: false,
};

function hasKey(): boolean {
  const s = useUiStore.getState();
  return s.playingSampleId !== null || s.playingBounceId !== null || s.playingCatalogueId !== null;
}

/** The mode for the graph's availability, whether a key is current, and the player's status. */
export function nextAnalyserMode(
  availability: graph.Availability,
  keyCurrent: boolean,
  status: PlaybackStatus,
  previous: AnalyserMode,
  loadingExpired: boolean,
): AnalyserMode {
  if (availability === "unavailable") return "off";
  if (!keyCurrent) return "idle";
  if (status === "playing") return "active";
  if (status === "paused") return "paused";
  // A short load between two sounds keeps the trace running instead of flickering flat.
  if (status === "loading") return loadingExpired ? "idle" : previous;
  return "idle";
}

function recomputeMode(): void {
  const status = getPlaybackState().status;
  if (status !== "loading") {
    if (mode.loadingTimer) clearTimeout(mode.loadingTimer);
    mode.loadingTimer = null;
    mode.loadingExpired = false;
  } else if (!mode.loadingTimer && !mode.loadingExpired) {
    mode.loadingTimer = setTimeout(() => {
      mode.loadingTimer = null;
      mode.loadingExpired = true;
      recomputeMode();
    }, LOADING_GRACE_MS);
  }
  const next = nextAnalyserMode(graph.getAvailability(), hasKey(), status, mode.value, mode.loadingExpired);
  if (next === mode.value) return;
  mode.value = next;
  if (next === "off" && !mode.offWarned) {
    mode.offWarned = true;
    console.warn("useAudioAnalyser: this platform has no usable Web Audio, so the top-bar visualizer is off. Sample playback is unaffected.");
  }
  if (next === "active") graph.flushAnalyser();
  for (const fn of [...mode.subscribers]) fn();
}

function wireMode(): void {
  if (mode.wired) return;
  mode.wired = true;
  subscribePlayback(recomputeMode);
  graph.subscribeAvailability(recomputeMode);
  useUiStore.subscribe(recomputeMode);
  if (typeof document !== "undefined") {
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible" && mode.value === "active") graph.flushAnalyser();
    });
  }
  recomputeMode();
}

function subscribeMode(fn: () => void): () => void {
  wireMode();
  mode.subscribers.add(fn);
  return () => mode.subscribers.delete(fn);
}

function getMode(): AnalyserMode {
  wireMode();
  return mode.value;
}

export function useAudioAnalyser(): AnalyserMode {
  useEffect(() => graph.installWakeListeners(), []);
  return useSyncExternalStore(subscribeMode, getMode);
}

// ---- effects the Samples page mounts ---------------------------------------------------

/**
 * Tells why a sample stopped, once per failure, and that its drive keeps a
 * play waiting, while the inspector (which says it itself) is closed.
 */
export function usePlaybackFailureToast(): void {
  const errorAt = usePlaybackErrorAt();
  const stalled = usePlayback((s) => s.stalled);
  const latest = useRef<number | null>(null);
  useEffect(() => {
    const ui = useUiStore.getState();
    if (!stalled || ui.inspectorOpen || ui.playingSampleId === null) return;
    toast.info(WAITING_FOR_PERMISSION, { id: "sample-playback-failure", description: WAITING_FOR_PERMISSION_HINT });
    return () => void toast.dismiss("sample-playback-failure");
  }, [stalled]);
  useEffect(() => {
    latest.current = errorAt;
    if (errorAt === null) return;
    const ui = useUiStore.getState();
    const sampleId = ui.playingSampleId;
    const code = getPlaybackState().error;
    if (ui.inspectorOpen || sampleId === null || !code) return;
    if (saidAtOnce(code)) {
      const f = describePlaybackFailure(code, null);
      return void toast.warning(f.text, { id: "sample-playback-failure", description: f.detail });
    }
    const superseded = () => latest.current !== errorAt;
    queryClient
      .fetchQuery({ queryKey: queryKeys.samplePreview(sampleId), queryFn: () => api.samplePreview(sampleId), staleTime: 0 })
      .then((preview) => {
        if (superseded()) return;
        const opts = { id: "sample-playback-failure", description: preview.file_name };
        if (preview.status === "no_access") return void toast.warning(FILE_STATE_TEXT.no_access, opts);
        if (preview.status === "ready" || (preview.status === "cloud_only" && isDownloadError(code))) {
          const f = describePlaybackFailure(code, preview.extension);
          const show = f.tone === "loss" ? toast.error : f.tone === "caution" ? toast.warning : toast.info;
          return void show(f.text, opts);
        }
        toast.info(FILE_STATE_TEXT[preview.status], opts);
      })
      .catch(() => {
        if (!superseded()) toast.error(COULD_NOT_READ, { id: "sample-playback-failure" });
      });
  }, [errorAt]);
}

/** A finished download changes the sample's file state: its cached preview is read again. */
export function useRefreshAfterFetch(): void {
  const fetchedId = useFetchedId();
  useEffect(() => {
    if (fetchedId !== null) void queryClient.invalidateQueries({ queryKey: queryKeys.samplePreview(fetchedId) });
  }, [fetchedId]);
}
