// Query hooks of the reads the frame keeps alive, and the pass watches that
// refresh the library views when the core finishes a pass.

import { useEffect, useRef } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "./api";
import { PassWatch, refreshBounceViews, refreshLibraryViews } from "./cache";
import type { RootKindDto } from "./dto";
import { queryKeys } from "./queryKeys";

export function useStats(enabled = true) {
  return useQuery({ queryKey: queryKeys.stats, queryFn: api.libraryStats, enabled });
}

export function useRoots(kind: RootKindDto | null = null, enabled = true) {
  return useQuery({ queryKey: queryKeys.roots(kind), queryFn: () => api.listRoots(kind), enabled });
}

export function useAppInfo() {
  return useQuery({ queryKey: queryKeys.appInfo, queryFn: api.appInfo, staleTime: Infinity });
}

/**
 * "Version {n}" as the core reports it, or null before it answers: the sidebar
 * and About read the one number the app log and bug reports carry.
 */
export function useVersionLine(): string | null {
  const v = useAppInfo().data?.version;
  return v ? `Version ${v}` : null;
}

function usePassWatch<T>(value: T | null | undefined, fire: () => void) {
  const fireRef = useRef(fire);
  fireRef.current = fire;
  const watch = useRef<PassWatch<T> | null>(null);
  if (watch.current === null) watch.current = new PassWatch<T>(() => fireRef.current());
  useEffect(() => {
    watch.current?.feed(value);
  }, [value]);
}

export function useBackgroundStatus(enabled = true) {
  const qc = useQueryClient();
  const q = useQuery({ queryKey: queryKeys.background, queryFn: api.backgroundStatus, refetchInterval: 5000, enabled });
  usePassWatch(q.isSuccess ? q.data.last_pass_at : undefined, () => void refreshLibraryViews(qc));
  // A listed sample playlist's files are looked at after its page answered:
  // what they were found to be is shown once the core says so.
  usePassWatch(q.isSuccess ? q.data.presences_changed : undefined, () => void refreshLibraryViews(qc));
  return q;
}

export function useAnalysisStatus() {
  const qc = useQueryClient();
  const q = useQuery({ queryKey: queryKeys.analysisStatus, queryFn: api.analysisStatus, refetchInterval: 5000 });
  usePassWatch(q.isSuccess ? q.data.last_pass_at : undefined, () => void refreshLibraryViews(qc));
  return q;
}

export function useBounceWatchStatus(enabled = true) {
  const qc = useQueryClient();
  const q = useQuery({ queryKey: queryKeys.bounceWatchStatus, queryFn: api.bounceWatchStatus, refetchInterval: 5000, enabled });
  usePassWatch(q.isSuccess ? q.data.changes : undefined, () => void refreshBounceViews(qc));
  return q;
}
