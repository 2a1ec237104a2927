// The guided walk over the frame: seven steps and a closing card. While it
// runs it owns the layout; ending it puts back the layout from before.

import { create } from "zustand";
import { setTourHooks } from "../components/palette/actions";
import { useUiStore, type Page } from "./ui";
import { keyLabel, WORDS } from "../core/platform";

export interface TourStep {
  anchor: string;
  side: "right" | "below" | "left";
  title: string;
  text: string;
  maxHeight?: number;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    anchor: "nav",
    side: "right",
    title: "Your library",
    text: `Projects, Plugins, Samples and Presets hold what Quorvelle found on your ${WORDS.computer}. Collections holds audio-effect chains made for Live.`,
  },
  {
    anchor: "table",
    side: "below",
    title: "Every project, in one list",
    text: `Every Ableton project on your ${WORDS.computer} is here. Open any of them in Live from its row.`,
    maxHeight: 136,
  },
  { anchor: "search", side: "below", title: "Find anything", text: `Press ${keyLabel("mod+K")} to find any project, sample or plugin by name.` },
  { anchor: "ranked", side: "right", title: "Ranked by use", text: "Samples and plugins are sorted by how often your projects actually use them." },
  {
    anchor: "inspector",
    side: "left",
    title: "The details",
    text: `Pick a row to see its key, tempo, bounces, notes and where it’s used. ${keyLabel("mod+I")} shows or hides this panel.`,
  },
  {
    anchor: "playlists",
    side: "right",
    title: "Gather your sounds",
    text: "Playlists collect anything you choose. Curations sort your samples into drums, bass, vocals and more.",
  },
  {
    anchor: "scan",
    side: "below",
    title: "Keep it current",
    text: "Quorvelle re-reads your folders on its own, and Scan does it right now. Settings ▸ Folders changes what Quorvelle reads.",
  },
];

/** The closing card's step. */
export const CLOSING = TOUR_STEPS.length;

export interface SavedLayout {
  page: Page;
  sidebarCollapsed: boolean;
  inspectorOpen: boolean;
}

export interface TourState {
  open: boolean;
  step: number;
  saved: SavedLayout | null;
  start: () => void;
  next: () => void;
  back: () => void;
  goTo: (step: number) => void;
  end: () => void;
}

/** Open on the inspector's step, else as the user had it. */
function applyInspectorRule(step: number, saved: SavedLayout | null) {
  if (!saved) return;
  const want = TOUR_STEPS[step]?.anchor === "inspector" ? true : saved.inspectorOpen;
  const ui = useUiStore.getState();
  if (ui.inspectorOpen !== want) ui.setInspectorOpen(want);
}

export const useTourStore = create<TourState>()((set, get) => ({
  open: false,
  step: 0,
  saved: null,
  start: () => {
    const ui = useUiStore.getState();
    const saved = get().open && get().saved ? get().saved : { page: ui.page, sidebarCollapsed: ui.sidebarCollapsed, inspectorOpen: ui.inspectorOpen };
    ui.markTourSeen();
    ui.setPaletteOpen(false);
    if (ui.page !== "projects") ui.setPage("projects");
    if (ui.sidebarCollapsed) ui.setSidebarCollapsed(false);
    set({ open: true, step: 0, saved });
    applyInspectorRule(0, saved);
  },
  goTo: (step) => {
    if (!get().open) return;
    const s = Math.max(0, Math.min(CLOSING, step));
    set({ step: s });
    applyInspectorRule(s, get().saved);
  },
  next: () => get().goTo(get().step + 1),
  back: () => get().goTo(get().step - 1),
  end: () => {
    const saved = get().saved;
    set({ open: false, step: 0, saved: null });
    if (!saved) return;
    const ui = useUiStore.getState();
    if (ui.inspectorOpen !== saved.inspectorOpen) ui.setInspectorOpen(saved.inspectorOpen);
    if (ui.sidebarCollapsed !== saved.sidebarCollapsed) ui.setSidebarCollapsed(saved.sidebarCollapsed);
    if (ui.page !== saved.page) ui.setPage(saved.page);
  },
}));

setTourHooks({ isOpen: () => useTourStore.getState().open, start: () => useTourStore.getState().start() });

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const CARD_W = 320;
/** The closing card is wider than a step's, and centred. */
export const DONE_W = 380;
const MARGIN = 16;
const GAP = 14;
const PAD = 4;

/** Where a card `cardW` wide sits, in unzoomed page pixels, and where its pointer is. */
export function placeCard(rect: Rect | null, side: TourStep["side"], win: { width: number; height: number }, z: number, cardW = CARD_W): { left: number; top: number; pointer: number } {
  const width = win.width / z;
  const height = win.height / z;
  let left: number;
  let top: number;
  if (!rect) {
    left = Math.max(MARGIN, (width - cardW) / 2);
    top = Math.max(MARGIN, height / 2 - 90);
  } else if (side === "right") {
    left = rect.right + PAD + GAP;
    top = rect.top - PAD;
  } else if (side === "left") {
    left = rect.left - PAD - GAP - cardW;
    top = rect.top + 24;
  } else {
    left = rect.left;
    top = rect.bottom + PAD + GAP;
  }
  left = Math.min(Math.max(left, MARGIN), width - cardW - MARGIN);
  top = Math.min(Math.max(top, MARGIN), height - 200);
  const pointer = rect ? Math.min(294, Math.max(16, (rect.left + rect.right) / 2 - left - 5)) : 22;
  return { left, top, pointer };
}

/** The union of the boxes, cut to a maximum height; null without boxes. */
export function unionRect(boxes: readonly Rect[], maxHeight?: number): Rect | null {
  const real = boxes.filter((b) => b.right > b.left && b.bottom > b.top);
  if (real.length === 0) return null;
  const r = {
    left: Math.min(...real.map((b) => b.left)),
    top: Math.min(...real.map((b) => b.top)),
    right: Math.max(...real.map((b) => b.right)),
    bottom: Math.max(...real.map((b) => b.bottom)),
  };
  if (maxHeight !== undefined && r.bottom - r.top > maxHeight) r.bottom = r.top + maxHeight;
  return r;
}

/** What a key press does while the tour runs: handled by the tour, passed on, or stopped. */
export function tourKey(e: { key: string; metaKey: boolean; ctrlKey: boolean }): "tour" | "pass" | "stop" {
  if (["Escape", "ArrowRight", "ArrowLeft", "Tab"].includes(e.key)) return "tour";
  if (!e.metaKey && !e.ctrlKey) return "pass";
  return ["q", "w", "h", "m"].includes(e.key.toLowerCase()) ? "pass" : "stop";
}
