// Where the docked wheel stands. Every phase but "closed" counts as open; the
// attempt number ties each open request's reply to the opening that sent it.

import { create } from "zustand";
import { api } from "../core/api";
import type { ZuvirAvailabilityDto, ZuvirDockDto, ZuvirEventDto, ZuvirOpenDto } from "../core/dto";

export type ZuvirPhase = "closed" | "opening" | "docked" | "stood_down" | "no_answer" | "needs_macos14" | "move_first" | "missing";

export interface ZuvirState {
  phase: ZuvirPhase;
  standDown: string | null;
  attempt: number;
  open: () => void;
  close: () => void;
  settle: (reply: ZuvirOpenDto) => void;
  onEvent: (event: ZuvirEventDto) => void;
  closeZuvir: () => Promise<void>;
}

export const zuvirWords = {
  name: "Quorvelle Zuvir",
  tip: "Quorvelle Zuvir",
  tipNeedsMacos14: "The Zuvir needs macOS 14 or later.",
  tipMoveFirst: "Move Quorvelle to Applications first to use the Zuvir.",
  opening: "Opening the Zuvir…",
  needs_macos14: "The Zuvir needs macOS 14 or later. Quorvelle itself runs on macOS 13.3 or later.",
  move_first: "Move Quorvelle to Applications first. Then open the Zuvir.",
  missing: "The Zuvir is missing from this copy of Quorvelle. Download Quorvelle again.",
  no_answer: "The Zuvir didn't answer.",
  retry: "Retry",
  stood_down: "Quit the separate Quorvelle Zuvir app first. The Zuvir inside Quorvelle takes over once it closes.",
  settingsLine: "The Zuvir keeps its own settings, in its own window.",
  settingsButton: "Open the Zuvir's settings",
  resetNote: "The Zuvir's own settings stay as they are.",
} as const;

/** Where the copy the docked wheel stands down for runs, in the stand-down sentence. */
export function standDownWords(path: string | null): string {
  if (!path) return zuvirWords.stood_down;
  return `Quit the separate Quorvelle Zuvir app first: it runs from ${path}. The Zuvir inside Quorvelle takes over once it closes.`;
}

/** The words the overlay's box shows in a phase; "docked" and "closed" show none. */
export function phaseWords(phase: ZuvirPhase, standDown: string | null = null): string | null {
  switch (phase) {
    case "stood_down":
      return standDownWords(standDown);
    case "opening":
    case "needs_macos14":
    case "move_first":
    case "missing":
    case "no_answer":
      return zuvirWords[phase];
    default:
      return null;
  }
}

/** The top-bar button's tip for an availability. */
export function buttonTip(availability: ZuvirAvailabilityDto | undefined): string {
  if (availability === "needs_macos14") return zuvirWords.tipNeedsMacos14;
  if (availability === "move_first") return zuvirWords.tipMoveFirst;
  return zuvirWords.tip;
}

export const useZuvirStore = create<ZuvirState>()((set, get) => ({
  phase: "closed",
  standDown: null,
  attempt: 0,
  open: () => set((s) => ({ phase: "opening", standDown: null, attempt: s.attempt + 1 })),
  close: () => set({ phase: "closed", standDown: null }),
  settle: (reply) => {
    const { phase } = get();
    if (phase === "closed") return;
    if (reply.kind === "docking") {
      if (phase !== "docked") set({ phase: "opening" });
    } else if (reply.kind === "stood_down") set({ phase: "stood_down", standDown: reply.path });
    else if (reply.kind === "not_mac") set({ phase: "closed", standDown: null });
    else set({ phase: reply.kind });
  },
  onEvent: (e) => {
    const { phase } = get();
    if (phase === "closed") return;
    if (e.kind === "docked") set({ phase: "docked", standDown: null });
    else if (e.kind === "undocked") set({ phase: "closed", standDown: null });
    else if (e.kind === "lost") set({ phase: "no_answer" });
    else if (e.kind === "status") {
      const path = e.status.stand_down;
      if (path === null && phase === "stood_down") set((s) => ({ phase: "opening", standDown: null, attempt: s.attempt + 1 }));
      else if (path !== null) set({ phase: "stood_down", standDown: path });
    }
  },
  closeZuvir: async () => {
    try {
      await api.zuvirClose();
    } catch {
      // The overlay closes whether or not the wheel heard.
    }
    get().close();
  },
}));

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const SIDE = 16;
const BOTTOM = 16;
const TOP = 10;

/** The inset sent with an open request, in window pixels. */
export function dockInset(shell: Box, topBarBottom: number | null, win: { width: number; height: number }, z: number): ZuvirDockDto {
  return {
    left: round(shell.left + SIDE * z),
    right: round(win.width - shell.right + SIDE * z),
    bottom: round(win.height - shell.bottom + BOTTOM * z),
    top_offset: round((topBarBottom ?? shell.top) + TOP * z),
  };
}

/** The dock rectangle in window pixels. */
export function dockRect(shell: Box, topBarBottom: number | null, z: number): { left: number; top: number; width: number; height: number } {
  const left = shell.left + SIDE * z;
  const top = (topBarBottom ?? shell.top) + TOP * z;
  return { left, top, width: Math.max(0, shell.right - SIDE * z - left), height: Math.max(0, shell.bottom - BOTTOM * z - top) };
}

// Keeps sums like 16 × 1.15 from showing floating-point dust.
const round = (v: number) => Math.round(v * 1e6) / 1e6;
