// The laws of the 3D show: everything is a function of the show time t
// (seconds), so the show can be jumped, skipped and drawn as a still. Plain
// arithmetic, apart from the renderer, so it can be checked on its own.

import { clamp01, outCubic, smoothstep } from "../show";

export type Vec3 = [number, number, number];
/** A rotation as a unit quaternion (x, y, z, w). */
export type Quat = [number, number, number, number];

// ---- Show times ----

export const T = {
  curtainsFrom: 0.15,
  curtainsTo: 1.15,
  accelFrom: 2,
  accelTo: 5,
  decelFrom: 5.5,
  land: 6.9,
  releaseFrom: 5.5,
  releaseTo: 6.1,
  tightenFrom: 5.7,
  tightenTo: 6.7,
  vibrationTo: 7.6,
  riseFrom: 7.6,
  riseTo: 8.1,
  hoverFrom: 8.2,
  end: 10.9,
};

const DECAY = 0.35;
const K = Math.exp(-(T.land - T.decelFrom) / DECAY);

// ---- Park–Miller ----

/** The minimal standard generator: multiplier 16807, modulus 2^31 − 1. */
export class ParkMiller {
  private s: number;
  constructor(seed: number) {
    this.s = seed % 2147483647;
    if (this.s <= 0) this.s += 2147483646;
  }
  next(): number {
    this.s = (this.s * 16807) % 2147483647;
    return this.s;
  }
  /** A value in 0..1. */
  random(): number {
    return (this.next() - 1) / 2147483646;
  }
  range(a: number, b: number): number {
    return a + (b - a) * this.random();
  }
}

// ---- Speeds and turns ----

export const spinSpeed = (t: number) => (t < T.accelFrom ? 1 : 2 ** ((Math.min(t, T.accelTo) - T.accelFrom) / 0.75));

export function spinTurn(t: number): number {
  if (t < T.accelFrom) return t;
  const turn = T.accelFrom + (0.75 / Math.LN2) * (spinSpeed(t) - 1);
  return t > T.accelTo ? turn + 16 * (t - T.accelTo) : turn;
}

/** The slowing speed after 5.5 s: from the spin speed there down to rest at the landing. */
export function slowSpeed(t: number): number {
  if (t <= T.decelFrom) return spinSpeed(T.decelFrom);
  if (t >= T.land) return 0;
  return (spinSpeed(T.decelFrom) * (Math.exp(-(t - T.decelFrom) / DECAY) - K)) / (1 - K);
}

function slowIntegral(t: number): number {
  const s = Math.min(Math.max(t, T.decelFrom), T.land) - T.decelFrom;
  return (spinSpeed(T.decelFrom) / (1 - K)) * (DECAY * (1 - Math.exp(-s / DECAY)) - K * s);
}

export const landingTurn = (t: number) => (t < T.decelFrom ? spinTurn(t) : spinTurn(T.decelFrom) + slowIntegral(t));

export const speedShare = (t: number) => (t < T.decelFrom ? 1 : slowSpeed(t) / 16);

// ---- Zoom ----

const ZOOM_STEPS = 2000;
const zoomRate = (t: number) => (t < T.decelFrom ? 0.5 + 1.1 * smoothstep(T.accelFrom, T.decelFrom, t) : 1.6 * (1 - smoothstep(T.decelFrom, T.land, t)));
const ZOOM_TABLE = (() => {
  const out = new Float64Array(ZOOM_STEPS + 1);
  const h = T.land / ZOOM_STEPS;
  for (let i = 1; i <= ZOOM_STEPS; i++) out[i] = out[i - 1]! + ((zoomRate((i - 1) * h) + zoomRate(i * h)) / 2) * h;
  const total = out[ZOOM_STEPS]!;
  for (let i = 0; i <= ZOOM_STEPS; i++) out[i] = out[i]! / total;
  return out;
})();

export function zoomProgress(t: number): number {
  const x = (clamp01(t / T.land) * ZOOM_STEPS) | 0;
  const f = clamp01(t / T.land) * ZOOM_STEPS - x;
  const a = ZOOM_TABLE[x]!;
  const b = ZOOM_TABLE[Math.min(ZOOM_STEPS, x + 1)]!;
  return a + (b - a) * f;
}

const TAN16 = Math.tan((16 * Math.PI) / 180);
/** The vertical field of view in degrees: about 34.1° at the start, 32° once landed. */
export const fieldOfView = (t: number) => (2 * Math.atan(TAN16 * (1 + 0.07 * (1 - zoomProgress(t)))) * 180) / Math.PI;

// ---- Shake ----

export function shakeAmount(t: number): number {
  if (t < T.accelFrom) return 0;
  if (t < T.accelTo) return (spinSpeed(t) - 1) / 15;
  return slowSpeed(t) / 16;
}

function hash(n: number): number {
  const s = Math.sin(n * 127.1 + 311.7) * 43758.5453123;
  return s - Math.floor(s);
}

/** Smooth value noise in −1..1 on its own channel. */
export function valueNoise(x: number, channel: number): number {
  const i = Math.floor(x);
  const f = x - i;
  const u = f * f * (3 - 2 * f);
  const a = hash(i + channel * 1013);
  const b = hash(i + 1 + channel * 1013);
  return (a + (b - a) * u) * 2 - 1;
}

export const shakeNoise = (t: number, channel: number) => 0.65 * valueNoise(11 * t, channel) + 0.35 * valueNoise(23 * t, channel + 0.5);

// ---- Motion blur and trail ----

export function subFrames(t: number): number {
  let speed = 0;
  if (t < 6.95) speed = spinSpeed(t);
  if (t > T.accelTo) speed = Math.max(t < 6.95 ? speed : 0, slowSpeed(t));
  let n = Math.max(2, Math.min(18, Math.ceil((speed * 4.5) / 60 / 0.07)));
  if (t >= 0.5 && t <= 2.3) n = Math.max(n, 5);
  if (t >= T.land && t <= T.riseFrom + 0.15) n = Math.max(n, 4);
  if (t >= T.riseFrom - 0.02 && t <= T.riseTo + 0.1) n = Math.max(n, 6);
  return n;
}

export function trailShare(count: number, dt: number): number {
  const base = 0.12 * clamp01((count - 2) / 3) + 0.38 * Math.sqrt(clamp01((count - 2) / 16));
  return base ** Math.max(0.25, 60 * dt);
}

// ---- Camera ----

const CAMERA: [number, Vec3, Vec3][] = [
  [0, [0, 2.15, 12.2], [0, 2.55, 0]],
  [1.5, [0, 2.6, 12.2], [0, 2.35, 0]],
  [5.4, [0, 2.6, 12], [0, 2.3, 0]],
  [6.8, [0, 3, 10.4], [0, 1.55, 0]],
  [7.45, [0, 3, 10.2], [0, 1.6, 0]],
  [8.4, [0, 3.55, 10.6], [0, 3.6, 0]],
  [10.9, [0, 3.55, 10.6], [0, 3.6, 0]],
];

export const inOutCubic = (x: number) => (x < 0.5 ? 4 * x * x * x : 1 - (-2 * x + 2) ** 3 / 2);
const lerp3 = (a: Vec3, b: Vec3, f: number): Vec3 => [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];

export function cameraAt(t: number): { position: Vec3; target: Vec3 } {
  const last = CAMERA.length - 1;
  if (t <= CAMERA[0]![0]) return { position: CAMERA[0]![1], target: CAMERA[0]![2] };
  if (t >= CAMERA[last]![0]) return { position: CAMERA[last]![1], target: CAMERA[last]![2] };
  let i = 0;
  while (t > CAMERA[i + 1]![0]) i++;
  const [t0, p0, l0] = CAMERA[i]!;
  const [t1, p1, l1] = CAMERA[i + 1]!;
  const x = (t - t0) / (t1 - t0);
  const f = i + 1 === last ? x : inOutCubic(x);
  return { position: lerp3(p0, p1, f), target: lerp3(l0, l1, f) };
}

// ---- Rotations ----

export function axisAngle(axis: Vec3, angle: number): Quat {
  const len = Math.hypot(axis[0], axis[1], axis[2]) || 1;
  const s = Math.sin(angle / 2) / len;
  return [axis[0] * s, axis[1] * s, axis[2] * s, Math.cos(angle / 2)];
}

export function mulQuat(a: Quat, b: Quat): Quat {
  const [ax, ay, az, aw] = a;
  const [bx, by, bz, bw] = b;
  return [aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz];
}

const normalise = (v: Vec3): Vec3 => {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};

// ---- Crates ----

export interface CrateSeed {
  size: number;
  radius: number;
  angle: number;
  height: number;
  depth: number;
  axis: Vec3;
  rotation: number;
  rate: number;
  entry: number;
  release: number;
}

export interface Pose {
  position: Vec3;
  rotation: Quat;
  scale: number;
  visible: boolean;
}

export const HERO: CrateSeed = { size: 0.9, radius: 2.7, angle: 1.05, height: 2.9, depth: 0.2, axis: normalise([0.3, 1, 0.2]), rotation: 0.4, rate: 4.5, entry: 0.9, release: Infinity };

/** The orbit law; `lift` scales the height with its bob (the hero settles onto the floor). */
const orbit = (c: CrateSeed, turn: number, radius: number, lift: number, drop: number): Vec3 => {
  const angle = c.angle + 1.35 * (2.2 / Math.max(1.4, c.radius)) * turn;
  return [Math.cos(angle) * radius, lift * (c.height + 0.15 * Math.sin(2 * angle + c.angle)) + drop, c.depth + 0.45 * radius * Math.sin(angle)];
};

const dropAt = (t: number, from: number) => 7.5 * (1 - outCubic((t - from) / 0.9));

function swarmOrbit(c: CrateSeed, t: number): Vec3 {
  return orbit(c, spinTurn(t), c.radius, 1, dropAt(t, c.entry));
}

/** A swarm crate at t: on its orbit, then after its release flying straight on and falling. */
export function swarmPose(c: CrateSeed, t: number, cameraZ = Infinity): Pose {
  const rotation = axisAngle(c.axis, c.rotation + c.rate * spinTurn(t));
  if (t < c.release) return { position: swarmOrbit(c, t), rotation, scale: c.size, visible: t >= c.entry - 0.05 };
  const p0 = swarmOrbit(c, c.release);
  const h = 1e-3;
  const p1 = swarmOrbit(c, c.release - h);
  const s = t - c.release;
  const v: Vec3 = [(p0[0] - p1[0]) / h, (p0[1] - p1[1]) / h, (p0[2] - p1[2]) / h];
  const position: Vec3 = [p0[0] + v[0] * s, p0[1] + v[1] * s - 1.5 * s * s, p0[2] + v[2] * s];
  const visible = t >= c.entry - 0.05 && Math.hypot(...position) < 60 && position[2] < cameraZ - 0.3;
  return { position, rotation, scale: c.size, visible };
}

const LANDED_TURN = -38 * (Math.PI / 180);

/** The hero crate: spirals into the centre as it slows and lands in the same orientation every time. */
export function heroPose(t: number): Pose {
  const share = speedShare(t);
  const position = orbit(HERO, landingTurn(t), HERO.radius * share, share, dropAt(t, 0.9));
  const axis = normalise([HERO.axis[0] * share, 1 - share + HERO.axis[1] * share, HERO.axis[2] * share]);
  const left = HERO.rate * (landingTurn(T.land) - landingTurn(t));
  const rotation = mulQuat(axisAngle(axis, left), axisAngle([0, 1, 0], LANDED_TURN));
  const v = vibration(t);
  return {
    position: [position[0] + v.side, position[1] + v.up, position[2]],
    rotation: mulQuat(rotation, mulQuat(axisAngle([0, 0, 1], v.roll), axisAngle([1, 0, 0], v.pitch))),
    scale: HERO.size + (2.1 - HERO.size) * (1 - share),
    visible: t >= HERO.entry - 0.05,
  };
}

export function vibration(t: number): { roll: number; pitch: number; side: number; up: number } {
  const p = clamp01((t - T.land) / (T.vibrationTo - T.land));
  const e = p * p * (1 - smoothstep(7.6, 7.72, t));
  const deg = Math.PI / 180;
  return {
    roll: e * 1.8 * deg * Math.sin(2 * Math.PI * 19 * t),
    pitch: e * 1 * deg * Math.sin(2 * Math.PI * 23 * t + 1),
    side: e * 0.025 * Math.sin(2 * Math.PI * 17 * t + 2),
    up: e * 0.012 * Math.abs(Math.sin(2 * Math.PI * 21 * t)),
  };
}

// ---- Seeded content ----

export interface Plank {
  level: number;
  scuffs: [number, number];
  grain: { x: number; y: number; length: number; delta: number }[];
}

export interface Content {
  planks: Plank[];
  beamDust: Float32Array;
  swarm: CrateSeed[];
}

function releaseOf(i: number): number {
  const h = (k: number) => hash(i * 3.17 + k * 19.3);
  return 5.5 + (0.6 * (h(0) + h(1) + h(2))) / 3;
}

/** Everything the show draws from its one seeded generator, in a fixed order. */
export function content(seed = 1234567): Content {
  const pm = new ParkMiller(seed);
  const planks: Plank[] = [];
  for (let i = 0; i < 16; i++) {
    const level = Math.floor(pm.range(40, 47));
    const scuffs: [number, number] = [pm.random(), pm.random()];
    const grain = [];
    for (let g = 0; g < 140; g++) grain.push({ x: pm.random(), y: pm.random(), length: pm.range(30, 150), delta: pm.random() < 0.5 ? -4 : 3 });
    planks.push({ level, scuffs, grain });
  }
  for (let i = 0; i < 480; i++) pm.next();
  const beamDust = new Float32Array(500 * 3);
  for (let i = 0; i < 500; i++) {
    const y = pm.range(0.2, 9.5);
    const a = pm.random() * Math.PI * 2;
    const r = Math.tan(0.28) * (11 - y) * Math.sqrt(pm.random());
    beamDust.set([Math.cos(a) * r, y, Math.sin(a) * r], i * 3);
  }
  const swarm: CrateSeed[] = [];
  for (let i = 0; i < 40; i++) {
    const size = pm.range(0.55, 1);
    const radius = pm.range(1.4, 6.2);
    const angle = pm.random() * Math.PI * 2;
    const height = pm.range(0.8, 5.2);
    const depth = pm.range(-7.5, 0.5);
    const axis = normalise([pm.random() * 2 - 1, pm.random() * 2 - 1, pm.random() * 2 - 1]);
    const rotation = pm.random() * Math.PI * 2;
    const slow = pm.random() < 0.35;
    const magnitude = slow ? pm.range(0.6, 1.5) : pm.range(2.2, 4.5);
    const rate = pm.random() < 0.5 ? -magnitude : magnitude;
    const entry = pm.range(0.55, 1.35);
    for (let k = 0; k < 4; k++) pm.next();
    swarm.push({ size, radius, angle, height, depth, axis, rotation, rate, entry, release: releaseOf(i) });
  }
  return { planks, beamDust, swarm };
}

/** Which swarm crates a rung with `count` crates keeps at t: those with the latest entries go first, unless already entered. */
export function keptCrates(swarm: readonly CrateSeed[], count: number, t: number, before: ReadonlySet<number> | null = null): Set<number> {
  if (count >= swarm.length) return new Set(swarm.map((_, i) => i));
  const entered = swarm.map((c, i) => [c, i] as const).filter(([c, i]) => (before ? before.has(i) : true) && t >= c.entry - 0.05);
  const keep = new Set(entered.map(([, i]) => i));
  const waiting = swarm
    .map((c, i) => [c, i] as const)
    .filter(([, i]) => !keep.has(i) && (before ? before.has(i) : true))
    .sort((a, b) => a[0].entry - b[0].entry);
  for (const [, i] of waiting) {
    if (keep.size >= count) break;
    keep.add(i);
  }
  return keep;
}
