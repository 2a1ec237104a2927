// Tells list pages by how much their width is about to change while a side
// panel slides, so they fit their columns for the final width at once.

import { create } from "zustand";
import { prefersReducedMotion, readDuration } from "../theme/tokens";

const FALLBACK_MS: Record<string, number> = { "--dur-reveal-panel": 260, "--dur-reveal-exit": 170 };

interface LayoutShiftState {
  delta: number;
  durationVar: string;
  active: boolean;
  seq: number;
  keys: Set<string>;
  begin: (delta: number, durationVar: string, key?: string) => void;
  end: (key: string) => void;
}

let timer: ReturnType<typeof setTimeout> | null = null;

export const useLayoutShiftStore = create<LayoutShiftState>()((set, get) => ({
  delta: 0,
  durationVar: "--dur-reveal-panel",
  active: false,
  seq: 0,
  keys: new Set(),
  begin: (delta, durationVar, key = "unspecified") => {
    if (prefersReducedMotion()) return;
    if (timer !== null) clearTimeout(timer);
    const s = get();
    const keys = new Set(s.keys);
    keys.add(key);
    set({ keys, delta: s.active ? s.delta + delta : delta, durationVar, active: true, seq: s.seq + 1 });
    const ms = (readDuration(durationVar, FALLBACK_MS[durationVar] ?? 260) + readDuration("--dur-hover", 120)) * 1000;
    timer = setTimeout(() => {
      timer = null;
      set({ keys: new Set() });
      if (get().active) set({ delta: 0, active: false });
    }, ms);
  },
  end: (key) => {
    const keys = new Set(get().keys);
    keys.delete(key);
    set({ keys });
    if (keys.size === 0) {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (get().active) set({ delta: 0, active: false });
    }
  },
}));

/** The width a list should fit: measured, plus the pending shift while one runs. */
export function fittedWidth(measured: number, shift: { active: boolean; delta: number }): number {
  return shift.active ? Math.max(0, measured + shift.delta) : measured;
}
