// The user scan as the interface follows it, and the first-run flow's state.
// Neither is persisted: a scan belongs to the run of the program that started it.

import { create } from "zustand";
import type { ScanEvent, ScanSummaryDto, SkippedRootDto } from "../core/dto";

export type ScanStatus = "idle" | "running" | "done" | "cancelled" | "failed";

export interface ScanProgress {
  phase: string;
  done: number;
  total: number;
  current: string;
  errors: number;
}

export interface ScanFailure {
  kind: string;
  message: string;
  skipped_roots: SkippedRootDto[];
}

export interface ScanState {
  status: ScanStatus;
  queued: boolean;
  progress: ScanProgress | null;
  summary: ScanSummaryDto | null;
  error: ScanFailure | null;
  startedAt: number | null;
  begin: () => void;
  onEvent: (e: ScanEvent) => void;
  dismiss: () => void;
}

const CLEAR = { queued: false, progress: null, summary: null, error: null, startedAt: null } as const;

export const useScanStore = create<ScanState>()((set, get) => ({
  status: "idle",
  ...CLEAR,
  begin: () => set({ ...CLEAR, status: "running", startedAt: Date.now() }),
  onEvent: (e) => {
    switch (e.type) {
      case "queued":
        set({ queued: true });
        break;
      case "progress": {
        const wasQueued = get().queued;
        set({
          queued: false,
          progress: { phase: e.phase, done: e.done, total: e.total, current: e.current, errors: e.errors },
          ...(wasQueued ? { startedAt: Date.now() } : {}),
        });
        break;
      }
      case "done":
        set({ status: "done", queued: false, summary: e.summary });
        break;
      case "cancelled":
        if (get().queued) set({ ...CLEAR, status: "idle" });
        else set({ status: "cancelled", queued: false, summary: e.summary });
        break;
      case "failed":
        set({ status: "failed", queued: false, error: { kind: e.kind, message: e.message, skipped_roots: e.skipped_roots ?? [] } });
        break;
    }
  },
  dismiss: () => set({ ...CLEAR, status: "idle" }),
}));

export type FoldersStep = "projects" | "bounces" | "access" | "summary";

interface FirstRunState {
  active: boolean;
  tourOffer: boolean;
  foldersStep: FoldersStep;
  matchAfterScan: boolean;
  setFoldersStep: (s: FoldersStep) => void;
  setMatchAfterScan: (v: boolean) => void;
  begin: () => void;
  finish: () => void;
  clearTourOffer: () => void;
}

export const useFirstRunStore = create<FirstRunState>()((set, get) => ({
  active: false,
  tourOffer: false,
  foldersStep: "projects",
  matchAfterScan: false,
  setFoldersStep: (foldersStep) => set({ foldersStep }),
  setMatchAfterScan: (matchAfterScan) => set({ matchAfterScan }),
  begin: () => set({ active: true }),
  finish: () => set({ active: false, tourOffer: get().tourOffer || get().active, foldersStep: "projects", matchAfterScan: false }),
  clearTourOffer: () => set({ tourOffer: false }),
}));
