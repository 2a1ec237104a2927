// Keeping the program current: the checks (at start, every hour, on request),
// the offer and the install with its progress and failures.

import { useEffect } from "react";
import { create } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import { useQueryClient } from "@tanstack/react-query";
import { api } from "../core/api";
import type { UpdateCheckDto, UpdateEventDto, UpdateFailureDto } from "../core/dto";
import { errorText } from "../core/errors";
import { queryKeys } from "../core/queryKeys";

export type UpdatePhase = "found" | "downloading" | "installing" | "relaunching" | "failed";

export interface UpdateState {
  found: UpdateCheckDto | null;
  open: boolean;
  phase: UpdatePhase;
  installing: string | null;
  progress: { done: number; total: number | null } | null;
  failure: UpdateFailureDto | null;
  message: string | null;
}

export interface UpdateActions {
  offer: (reply: UpdateCheckDto) => void;
  reopen: () => void;
  later: () => void;
  begin: () => void;
  step: (event: UpdateEventDto) => void;
  fail: (failure: UpdateFailureDto | null, message?: string | null) => void;
}

export const UPDATE_FAILURE_WORDS: Record<UpdateFailureDto, string> = {
  offline: "Quorvelle couldn't reach the update server. Check your internet connection and try again.",
  server: "The update server didn't answer the way Quorvelle expected. Try again later.",
  download: "The update didn't finish downloading. Try again.",
  signature: "This update didn't pass its safety check, so Quorvelle didn't install it. Your copy is unchanged.",
  install:
    "Quorvelle couldn't put the new version in place of this one. If Quorvelle isn't in your Applications folder, move it there and try again.",
};

export const isBusy = (phase: UpdatePhase) => phase === "downloading" || phase === "installing" || phase === "relaunching";

const INITIAL: UpdateState = { found: null, open: false, phase: "found", installing: null, progress: null, failure: null, message: null };

export const useUpdateStore = create<UpdateState & UpdateActions>()((set, get) => ({
  ...INITIAL,
  offer: (reply) => {
    if (isBusy(get().phase)) return;
    set({ found: reply, open: true, phase: "found", installing: null, progress: null, failure: null, message: null });
  },
  reopen: () => {
    if (get().found) set({ open: true });
  },
  later: () => {
    if (isBusy(get().phase)) return;
    set({ open: false, phase: "found", failure: null, message: null, progress: null });
  },
  begin: () => set((s) => ({ open: true, phase: "downloading", installing: s.found?.version ?? null, progress: null, failure: null, message: null })),
  step: (e) => {
    if (e.type === "started") set({ phase: "downloading", installing: e.version, progress: null });
    else if (e.type === "downloading") set({ phase: "downloading", progress: { done: e.done, total: e.total } });
    else set({ phase: e.type });
  },
  fail: (failure, message = null) => set({ phase: "failed", failure, message, open: true }),
}));

/** The whole-number percent downloaded, at most 100; null without a total above 0. */
export function downloadPercent(progress: { done: number; total: number | null } | null): number | null {
  if (!progress || progress.total === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.floor((progress.done / progress.total) * 100));
}

/** An automatic check; a rejection is silent and answers null. */
export async function runUpdateCheck(qc: QueryClient, ask: "launch" | "timer"): Promise<UpdateCheckDto | null> {
  try {
    const reply = await api.updateCheck(ask);
    if (reply.state === "available") useUpdateStore.getState().offer(reply);
    return reply;
  } catch {
    return null;
  } finally {
    void qc.invalidateQueries({ queryKey: queryKeys.updateStatus });
  }
}

/** A check the user asked for; a rejection answers its sentence. */
export async function manualUpdateCheck(qc: QueryClient): Promise<UpdateCheckDto | { error: string }> {
  try {
    const reply = await api.updateCheck("manual");
    if (reply.state === "available") useUpdateStore.getState().offer(reply);
    return reply;
  } catch (e) {
    return { error: errorText(e) };
  } finally {
    void qc.invalidateQueries({ queryKey: queryKeys.updateStatus });
  }
}

/** Downloads and installs the found version; the call answers only when the install did not complete. */
export async function installUpdate(): Promise<void> {
  const store = useUpdateStore.getState();
  store.begin();
  try {
    const reply = await api.updateInstall((e) => useUpdateStore.getState().step(e));
    useUpdateStore.getState().fail(reply.failure);
  } catch (e) {
    useUpdateStore.getState().fail(null, errorText(e));
  }
}

export const UPDATE_TIMER_MS = 3_600_000;

// The launch check runs once per query cache, however often the frame mounts.
const launched = new WeakSet<QueryClient>();

/** The launch check, once, and the hourly check while mounted. */
export function useUpdateChecks(): void {
  const qc = useQueryClient();
  useEffect(() => {
    if (!launched.has(qc)) {
      launched.add(qc);
      void runUpdateCheck(qc, "launch");
    }
    const t = setInterval(() => void runUpdateCheck(qc, "timer"), UPDATE_TIMER_MS);
    return () => clearInterval(t);
  }, [qc]);
}
