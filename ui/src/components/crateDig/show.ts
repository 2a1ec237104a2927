// The cinematic's pure parts: show times, the overlay layers as functions of
// the show time, the layout around the hovering file, the quality rungs and
// the frame-rate watch that steps them down. Shared with the 3D scene, which
// is loaded on demand and implements `SceneHandle`.

export const REVEAL_T = 8.45;
export const END_T = 10.9;
export const STILL_T = 10.8;
export const SCENE_TIMEOUT_MS = 10_000;

export type Rung = "high" | "medium" | "low";

export interface RungSpec {
  pixelRatio: number;
  crates: number;
  shadowMap: number;
  dust: number;
  trail: boolean;
  curtain: [number, number];
}

export const RUNGS: Record<Rung, RungSpec> = {
  high: { pixelRatio: 2, crates: 40, shadowMap: 2048, dust: 1, trail: true, curtain: [320, 140] },
  medium: { pixelRatio: 1.5, crates: 30, shadowMap: 1024, dust: 0.6, trail: true, curtain: [200, 90] },
  low: { pixelRatio: 1, crates: 20, shadowMap: 0, dust: 0.33, trail: false, curtain: [140, 60] },
};

export interface SceneOptions {
  rung: Rung;
  preserve?: boolean;
  onContextLost?: () => void;
}

/** The 3D stage as the cinematic drives it. */
export interface SceneHandle {
  readonly rung: Rung;
  resize(width: number, height: number, pixelRatio: number, centreY: number, filePixels: number): void;
  frame(t: number, dt: number): void;
  still(t: number): void;
  jump(t: number): void;
  setRung(rung: Rung, t: number): void;
  restart(): void;
  dispose(): void;
}

export type CreateScene = (canvas: HTMLCanvasElement, options: SceneOptions) => Promise<SceneHandle>;

export const clamp01 = (x: number) => Math.max(0, Math.min(1, x));
export function smoothstep(a: number, b: number, t: number): number {
  const x = clamp01((t - a) / (b - a));
  return x * x * (3 - 2 * x);
}
export const outCubic = (x: number) => 1 - (1 - clamp01(x)) ** 3;

export interface Layer {
  opacity: number;
  /** Pixels the layer sits below its resting place. */
  shift: number;
}

export interface Layers {
  cover: Layer;
  corner: Layer;
  cornerEnd: Layer;
  status: Layer;
  bar: number;
  dim: Layer;
  title: Layer;
  info: Layer;
  actions: Layer;
  hint: Layer;
}

const layer = (opacity: number, slide = 0): Layer => ({ opacity, shift: (1 - opacity) * slide });

export function layers(t: number): Layers {
  return {
    cover: layer(1 - smoothstep(0, 0.45, t)),
    corner: layer(smoothstep(0.25, 0.65, t) * (1 - smoothstep(7.9, 8.3, t))),
    cornerEnd: layer(smoothstep(8.15, 8.55, t)),
    status: layer(smoothstep(0.45, 0.85, t) * (1 - smoothstep(6.1, 6.5, t)), 4),
    bar: outCubic((t - 0.5) / 6.4),
    dim: layer(smoothstep(7.3, 8.4, t)),
    title: layer(smoothstep(8.45, 9.0, t), 8),
    info: layer(smoothstep(8.7, 9.25, t), 6),
    actions: layer(smoothstep(8.9, 9.45, t), 6),
    hint: layer(smoothstep(9.1, 9.5, t), 4),
  };
}

/** A layer at or below this is hidden. */
export const shown = (l: Layer) => l.opacity > 0.001;

export interface Layout {
  fileW: number;
  fileH: number;
  fileTop: number;
  eyebrow: number;
  title: number;
  hint: number;
  info: number;
  actions: number;
}

/** The overlay's rows around the file, centred on `c` in a frame `frameH` high. */
export function layout(frameH: number, c: number): Layout {
  const fileH = Math.round(Math.max(150, 236 * Math.min(1, frameH / 790)));
  const fileTop = c - fileH / 2;
  const bottom = fileTop + fileH;
  return { fileW: (fileH * 89) / 117, fileH, fileTop, eyebrow: fileTop - 78, title: fileTop - 58, hint: bottom + 22, info: bottom + 56, actions: bottom + 124 };
}

/** The rung a cinematic starts at: the setting, or for "auto" where the last automatic choice arrived. */
export function startRung(setting: string | undefined, remembered: Rung | null): Rung {
  if (setting === "high" || setting === "low") return setting;
  return remembered ?? "high";
}

export const lowerRung = (r: Rung): Rung => (r === "high" ? "medium" : "low");

const WINDOWS: [number, number][] = [
  [0.15, 1],
  [1, 2],
];

/**
 * Collects frame durations inside the two early windows of the show; at the
 * end of a window with ten or more samples, a median below 55 frames per
 * second asks for one rung down.
 */
export class FrameWatch {
  private samples: number[] = [];
  private window = 0;
  private stopped = false;

  stop(): void {
    this.stopped = true;
  }

  /** Returns true when the rung should step down after this frame. */
  add(t: number, dt: number): boolean {
    if (this.stopped) return false;
    const w = WINDOWS[this.window];
    if (!w) return false;
    if (t >= w[1]) {
      const verdict = this.verdict();
      this.samples = [];
      this.window++;
      const next = WINDOWS[this.window];
      if (next && t >= next[0] && t < next[1] && dt > 0) this.samples.push(dt);
      return verdict;
    }
    if (t >= w[0] && dt > 0) this.samples.push(dt);
    return false;
  }

  private verdict(): boolean {
    if (this.samples.length < 10) return false;
    const s = [...this.samples].sort((a, b) => a - b);
    const mid = s.length >> 1;
    const median = s.length % 2 ? s[mid]! : (s[mid - 1]! + s[mid]!) / 2;
    return 1 / median < 55;
  }
}
