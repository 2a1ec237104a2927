// The dig's state, the digs themselves (one per `spins` number, shared by the
// cinematic and its fallback) and the choice between the two styles.

import { create } from "zustand";
import { api } from "../../core/api";
import { showError } from "../../core/errors";
import type { CrateDigDto, CrateDigFallbackDto } from "../../core/dto";
import { asFilterDto, useProjectsTableStore } from "../../pages/projects/store";

export const RECENT_MAX = 20;

export interface CrateDigState {
  open: boolean;
  /** Count of digs asked for; every new value is a new dig. */
  spins: number;
  /** Ids of projects revealed lately, oldest first, each once. */
  recent: number[];
  openDig: () => void;
  spinAgain: () => void;
  close: () => void;
  remember: (id: number) => void;
}

export const useCrateDigStore = create<CrateDigState>()((set) => ({
  open: false,
  spins: 0,
  recent: [],
  openDig: () => set((s) => ({ open: true, spins: s.spins + 1 })),
  spinAgain: () => set((s) => ({ spins: s.spins + 1 })),
  close: () => {
    digs.clear();
    set({ open: false });
  },
  remember: (id) => set((s) => ({ recent: [...s.recent.filter((r) => r !== id), id].slice(-RECENT_MAX) })),
}));

const digs = new Map<number, Promise<CrateDigDto>>();

/** The dig of a `spins` number: the first request starts it, later ones share its answer. */
export function digFor(spins: number): Promise<CrateDigDto> {
  const known = digs.get(spins);
  if (known) return known;
  const filter = asFilterDto(useProjectsTableStore.getState().filter);
  const p = api.crateDig(filter, useCrateDigStore.getState().recent);
  digs.set(spins, p);
  p.catch(() => {
    if (digs.get(spins) === p) digs.delete(spins);
  });
  return p;
}

/**
 * Follows the dig of a `spins` number until the returned stop is called: a
 * failed dig shows the standard error and closes the dig.
 */
export function followDig(spins: number, onDig: (dig: CrateDigDto) => void, close: () => void): () => void {
  let gone = false;
  digFor(spins).then(
    (dig) => !gone && onDig(dig),
    (e) => {
      if (gone) return;
      showError(e);
      close();
    },
  );
  return () => {
    gone = true;
  };
}

// ---- Style and fallback ----

export type Style = "basic" | "cinematic";

let recorded: CrateDigFallbackDto | null = null;

/** Records why the cinematic cannot run; only the first reason of a page life is kept and sent. */
export function recordFallback(reason: CrateDigFallbackDto): void {
  if (recorded !== null) return;
  recorded = reason;
  api.crateDigCinematicFallback(reason).catch(() => {
    // The log line is a courtesy; the reel shows either way.
  });
}

export const recordedFallback = () => recorded;

/** Choosing the cinematic in a style menu forgets an earlier fallback. */
export function clearFallback(): void {
  recorded = null;
}

export type Probe = () => CrateDigFallbackDto | null;

const SOFTWARE = /swiftshader|llvmpipe|software|basic render/i;

/** Whether this web view can draw the cinematic on real graphics hardware. */
export const probeGraphics: Probe = () => {
  if (typeof document === "undefined") return "no_webgl";
  const canvas = document.createElement("canvas");
  if (!canvas || typeof canvas.getContext !== "function") return "no_webgl";
  const release = (gl: WebGL2RenderingContext) => gl.getExtension("WEBGL_lose_context")?.loseContext();
  let gl: WebGL2RenderingContext | null = null;
  try {
    gl = canvas.getContext("webgl2", { failIfMajorPerformanceCaveat: true });
  } catch {
    gl = null;
  }
  if (!gl) {
    let any: WebGL2RenderingContext | null = null;
    try {
      any = canvas.getContext("webgl2");
    } catch {
      any = null;
    }
    if (any) release(any);
    return any ? "software" : "no_webgl";
  }
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
  release(gl);
  return SOFTWARE.test(name) ? "software" : null;
};

let probe: Probe = probeGraphics;

/** Tests swap the probe; `null` restores the real one. */
export function setProbe(p: Probe | null): void {
  probe = p ?? probeGraphics;
}

/** The style a dig opens in: the setting, unless the cinematic has fallen back or cannot run here. */
export function chooseStyle(setting: string | undefined): Style {
  if (setting === "basic") return "basic";
  if (recorded !== null) return "basic";
  const reason = probe();
  if (reason) {
    recordFallback(reason);
    return "basic";
  }
  return "cinematic";
}
