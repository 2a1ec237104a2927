// The pure laws of the basic reel and its sounds: the timeline, the easings,
// the strip's position over time, the plan of ticks and thumps, the seeded
// pitch jitter and where the soundtrack starts. No DOM, no audio: the dialog
// and the sound player call these with their own clocks.

import { readDuration, readEasing, type Curve } from "../../theme/tokens";
import MIX_FILE from "./mix.json";

export const TILE_W = 168;
export const TILE_GAP = 8;
export const PITCH = TILE_W + TILE_GAP;
export const START_OFFSET = 628.8;

/** A cubic Bézier easing from (0,0) to (1,1), evaluated by bisection on the curve's x. */
export function bezier([x1, y1, x2, y2]: Curve, steps = 40): (x: number) => number {
  const at = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;
  return (x) => {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < steps; i++) {
      const mid = (lo + hi) / 2;
      if (at(x1, x2, mid) < x) lo = mid;
      else hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
  };
}

export const EASE_REEL: Curve = [0.075, 0.82, 0.165, 1];
export const EASE_LOCK: Curve = [0.2, 0, 0, 1];
export const EASE_OUT: Curve = [0.16, 1, 0.3, 1];
const EASE_TAIL: Curve = [0.65, 0, 0.35, 1];

export interface Durations {
  lead: number;
  start: number;
  spin: number;
  hold: number;
  lock: number;
  lift: number;
  card: number;
  fade: number;
}

export const DEFAULT_DURATIONS: Durations = { lead: 600, start: 200, spin: 3600, hold: 150, lock: 250, lift: 300, card: 350, fade: 250 };

/** The moments of one run, in milliseconds from its start. */
export interface Timeline extends Durations {
  spinEnd: number;
  lockBegin: number;
  lockEnd: number;
  liftBegin: number;
  liftEnd: number;
  selection: number;
  end: number;
}

export function timeline(d: Durations = DEFAULT_DURATIONS): Timeline {
  const spinEnd = d.start + d.spin;
  const lockBegin = spinEnd + d.hold;
  const lockEnd = lockBegin + d.lock;
  const liftBegin = lockEnd - d.lift / 3;
  const liftEnd = liftBegin + d.lift;
  return { ...d, spinEnd, lockBegin, lockEnd, liftBegin, liftEnd, selection: liftEnd, end: liftEnd + d.card };
}

/** The durations and curves from the theme, each falling back to its own value. */
export function readMotion(): { tl: Timeline; curves: { reel: Curve; lock: Curve; out: Curve } } {
  const ms = (name: keyof Durations) => readDuration(`--dur-crate-dig-${name}`, DEFAULT_DURATIONS[name]) * 1000;
  const d = Object.fromEntries((Object.keys(DEFAULT_DURATIONS) as (keyof Durations)[]).map((k) => [k, ms(k)])) as unknown as Durations;
  return {
    tl: timeline(d),
    curves: {
      reel: readEasing("--ease-crate-dig-reel", EASE_REEL),
      lock: readEasing("--ease-crate-dig-lock", EASE_LOCK),
      out: readEasing("--ease-crate-dig-out", EASE_OUT),
    },
  };
}

/** One run's motion: where the strip is at t ms, and the moments it passes tiles. */
export interface Motion {
  tl: Timeline;
  /** Where the spin stops before the lock (inside the winning tile). */
  spinTarget: number;
  /** The winning tile's centre. */
  final: number;
  pos: (t: number) => number;
}

export function motion(tl: Timeline, win: number, f: number, curves: { reel: Curve; lock: Curve } = { reel: EASE_REEL, lock: EASE_LOCK }): Motion {
  const reel = bezier(curves.reel);
  const lock = bezier(curves.lock);
  const spinTarget = win * PITCH + f * TILE_W;
  const final = win * PITCH + TILE_W / 2;
  const pos = (t: number) => {
    if (t <= tl.start) return START_OFFSET;
    if (t < tl.spinEnd) return START_OFFSET + (spinTarget - START_OFFSET) * reel((t - tl.start) / tl.spin);
    if (t < tl.lockBegin) return spinTarget;
    if (t < tl.lockEnd) return spinTarget + (final - spinTarget) * lock((t - tl.lockBegin) / tl.lock);
    return final;
  };
  return { tl, spinTarget, final, pos };
}

/** A uniformly chosen stopping point inside the winning tile, as a share of its width. */
export const pickStop = (random: () => number = Math.random) => 0.15 + 0.33 * random();

/** The first moment in lo..hi at which `reached` turns true, by bisection (60 steps). */
function firstMoment(lo: number, hi: number, reached: (t: number) => boolean, steps = 60): number {
  for (let i = 0; i < steps; i++) {
    const mid = (lo + hi) / 2;
    if (reached(mid)) hi = mid;
    else lo = mid;
  }
  return hi;
}

// ---- Sounds -------------------------------------------------------------

/** Mulberry32: a small seeded generator of values in 0..1. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface Mix {
  master: number;
  gain: { tick: number; land: number; land_under: number; open: number; spin: number };
  spin_at_ms: number;
  pitch_jitter: number;
  dense_ms: number;
  dense_power: number;
  dense_floor: number;
  tail_ms: number;
  tail_gain: number;
  land_rest_px: number;
  seed: number;
}

/** The defaults: the same values the shipped mix file holds. */
export const DEFAULT_MIX: Mix = MIX_FILE;

/** The mix from a parsed file: each value only when it is a finite number. */
export function readMix(raw: unknown): Mix {
  const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
  const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  const r = obj(raw);
  const g = obj(r.gain);
  const out = { ...DEFAULT_MIX, gain: { ...DEFAULT_MIX.gain } };
  for (const k of Object.keys(DEFAULT_MIX.gain) as (keyof Mix["gain"])[]) out.gain[k] = num(g[k], DEFAULT_MIX.gain[k]);
  for (const k of Object.keys(DEFAULT_MIX) as (keyof Mix)[]) if (k !== "gain") (out[k] as number) = num(r[k], DEFAULT_MIX[k] as number);
  return out;
}

export type SoundName = "tick" | "land" | "land-under" | "open" | "spin";

export interface PlannedSound {
  name: SoundName;
  /** Milliseconds from the run's start. */
  at: number;
  gain: number;
  rate: number;
}

/**
 * The sounds of one run: the whoosh, one tick per tile boundary the strip
 * passes (softer when they crowd and toward the end), and the landing pair.
 * `run` counts the runs of the page, so each run's pitches differ.
 */
export function planSounds(m: Motion, mix: Mix, run: number): PlannedSound[] {
  const { tl, pos, final } = m;
  const out: PlannedSound[] = [{ name: "spin", at: mix.spin_at_ms, gain: mix.gain.spin, rate: 1 }];
  const from = START_OFFSET;
  const up = final >= from;
  const lo = Math.min(from, final);
  const hi = Math.max(from, final);
  const times: number[] = [];
  for (let k = Math.floor(lo / PITCH) + 1; k * PITCH <= hi; k++) {
    const b = k * PITCH;
    if (b <= lo) continue;
    times.push(firstMoment(tl.start, tl.lockEnd, (t) => (up ? pos(t) >= b : pos(t) <= b)));
  }
  if (!up) times.sort((a, b) => a - b);
  const random = mulberry32(mix.seed + run);
  const tail = bezier(EASE_TAIL);
  const last = times[times.length - 1] ?? 0;
  times.forEach((t, i) => {
    const gap = i > 0 ? t - times[i - 1]! : times.length > 1 ? times[1]! - t : mix.dense_ms;
    const density = Math.max(mix.dense_floor, Math.min(1, gap / mix.dense_ms) ** mix.dense_power);
    const u = mix.tail_ms > 0 ? Math.min(1, Math.max(0, (t - (last - mix.tail_ms)) / mix.tail_ms)) : t >= last ? 1 : 0;
    const fall = 1 - (1 - mix.tail_gain) * tail(u);
    const rate = 1 + (random() * 2 - 1) * mix.pitch_jitter;
    out.push({ name: "tick", at: t, gain: mix.gain.tick * density * fall, rate });
  });
  const land = landMoment(m, mix.land_rest_px);
  out.push({ name: "land", at: land, gain: mix.gain.land, rate: 1 }, { name: "land-under", at: land, gain: mix.gain.land_under, rate: 1 });
  return out;
}

/** When the strip comes within `rest` pixels of its final offset. */
export function landMoment(m: Motion, rest: number): number {
  const near = (t: number) => Math.abs(m.pos(t) - m.final) <= rest;
  if (near(m.tl.spinEnd)) return m.tl.spinEnd;
  return firstMoment(m.tl.spinEnd, m.tl.lockEnd, near);
}

// ---- The soundtrack -----------------------------------------------------

export const SOUNDTRACK_LEAD = 0.02;
export const SOUNDTRACK_FADE_IN = 0.01;

/**
 * Where a soundtrack meant to begin at `showStart` (seconds on the audio
 * clock) starts when the clock reads `now`: on time when there is room, else
 * a little ahead at the matching offset into the file, with a short fade-in
 * past the first 10 ms; nothing once the show is past the file's end.
 */
export function soundtrackStart(showStart: number, now: number, length: number): { when: number; offset: number; fadeIn: boolean } | null {
  const earliest = now + SOUNDTRACK_LEAD;
  if (showStart >= earliest) return { when: showStart, offset: 0, fadeIn: false };
  const offset = earliest - showStart;
  if (offset > length) return null;
  return { when: earliest, offset, fadeIn: offset > SOUNDTRACK_FADE_IN };
}
