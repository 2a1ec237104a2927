// The mini game's world: an endless climb over platforms. Everything here is
// a pure function of the state, the held keys and the frame's duration, so a
// stalled frame can never tunnel through a platform and tests can replay it.

export const WORLD = { width: 200, height: 260 } as const;
export const PLATFORM_W = 40;
export const JUMP_V = -360;
export const SPRING_V = -640;
export const GRAVITY = 900;
export const STEER = 150;
export const MOVE_SPEED = 26;
export const MOVE_RANGE = 24;
export const CAMERA_HOLD = 0.66;
export const CAMERA_RATE = 12;
export const FALL_MARGIN = 24;
export const BREAK_TIME = 0.45;
export const MAX_DT = 1 / 15;
export const LEAD = 40;
export const HALF_W = 10;
const MAX_X = WORLD.width - PLATFORM_W;

export type Kind = "normal" | "moving" | "spring" | "cracked";
export type Status = "idle" | "playing" | "gameover";

export interface Platform {
  id: number;
  x: number;
  y: number;
  kind: Kind;
  /** Seconds since it started breaking; null while whole. */
  broke: number | null;
  origin?: number;
  dir?: -1 | 1;
}

export interface GameState {
  status: Status;
  player: { x: number; y: number; vx: number; vy: number };
  platforms: Platform[];
  cameraTop: number;
  height: number;
  score: number;
  best: number;
  seed: number;
  startY: number;
  nextId: number;
  ladder: { x: number; y: number; travel: number };
  world: { width: number; height: number };
}

export interface Keys {
  left: boolean;
  right: boolean;
}

/** One xorshift32 step (shifts 13, 17, 5); a zero seed counts as 1. */
export function xorshift32(seed: number): number {
  let s = seed >>> 0 || 1;
  s ^= s << 13;
  s >>>= 0;
  s ^= s >>> 17;
  s ^= s << 5;
  return s >>> 0;
}

/** The next seed and a draw in 0..1. */
export function draw(seed: number): [number, number] {
  const s = xorshift32(seed);
  return [s, s / 2 ** 32];
}

export function difficulty(score: number) {
  return {
    maxGap: Math.min(52, 32 + score / 100),
    moving: score < 250 ? 0 : Math.min(0.22, (score - 250) / 5000),
    spring: 0.08,
    cracked: Math.min(0.35, 0.1 + score / 8000),
  };
}

/** Time a jump takes to come back down through a height of `gap`. */
export function airTime(gap: number): number {
  return (-JUMP_V + Math.sqrt(Math.max(0, JUMP_V * JUMP_V - 2 * GRAVITY * gap))) / GRAVITY;
}

const clampX = (x: number) => Math.min(MAX_X, Math.max(0, x));

/** Adds rungs until the ladder reaches 40 units above the view. */
export function generate(g: GameState): GameState {
  if (g.ladder.y <= g.cameraTop - LEAD) return g;
  const platforms = [...g.platforms];
  let { seed, nextId, ladder } = g;
  const d = difficulty(g.score);
  while (ladder.y > g.cameraTop - LEAD) {
    const r: number[] = [];
    for (let i = 0; i < 4; i++) {
      const [s, v] = draw(seed);
      seed = s;
      r.push(v);
    }
    const [a, b, c, dd] = r as [number, number, number, number];
    const gap = 24 + a * Math.max(0, d.maxGap - 24);
    const y = ladder.y - gap;
    const kind: Kind = b < d.moving ? "moving" : b < d.moving + d.spring ? "spring" : "normal";
    const travel = kind === "moving" ? MOVE_RANGE : 0;
    const reach = Math.max(0, 0.6 * STEER * airTime(gap) - travel - ladder.travel);
    const x = clampX(ladder.x + (2 * c - 1) * reach);
    const p: Platform = { id: nextId++, x, y, kind, broke: null };
    if (kind === "moving") {
      p.origin = x;
      p.dir = c < 0.5 ? -1 : 1;
    }
    platforms.push(p);
    if (platforms.length > 3 && dd < d.cracked) {
      const off = 66 + travel;
      const cx = x + off <= MAX_X ? x + off : x - off >= 0 ? x - off : null;
      if (cx !== null) platforms.push({ id: nextId++, x: cx, y, kind: "cracked", broke: null });
    }
    ladder = { x, y, travel };
  }
  return { ...g, platforms, seed, nextId, ladder };
}

export function newGame(best: number, seed: number, world: { width: number; height: number } = WORLD): GameState {
  const startY = world.height - 30;
  const first: Platform = { id: 0, x: 80, y: startY, kind: "normal", broke: null };
  return generate({
    status: "idle",
    player: { x: 100, y: startY, vx: 0, vy: 0 },
    platforms: [first],
    cameraTop: 0,
    height: 0,
    score: 0,
    best,
    seed: seed >>> 0 || 1,
    startY,
    nextId: 1,
    ladder: { x: 80, y: startY, travel: 0 },
    world,
  });
}

/** Space, Up or the button: a jump from idle, or a new game after a fall. */
export function start(g: GameState): GameState {
  if (g.status === "playing") return g;
  const base = g.status === "gameover" ? newGame(g.best, xorshift32(g.seed), g.world) : g;
  return { ...base, status: "playing", player: { ...base.player, vy: JUMP_V } };
}

const wrap = (x: number, w: number) => ((x % w) + w) % w;

export function step(g: GameState, keys: Keys, duration: number): GameState {
  if (g.status !== "playing") return g;
  const dt = Math.min(MAX_DT, Math.max(0, duration));
  const W = g.world.width;
  const H = g.world.height;
  const vx = keys.left && !keys.right ? -STEER : keys.right && !keys.left ? STEER : 0;
  const x = wrap(g.player.x + vx * dt, W);
  const vy0 = g.player.vy;
  let vy = vy0 + GRAVITY * dt;
  const y0 = g.player.y;
  let y = y0 + ((vy0 + vy) / 2) * dt;

  let platforms = g.platforms.map((p) => {
    if (p.broke !== null) return { ...p, broke: p.broke + dt };
    if (p.kind !== "moving") return p;
    const origin = p.origin ?? p.x;
    let dir = p.dir ?? 1;
    let px = p.x + dir * MOVE_SPEED * dt;
    if (px > origin + MOVE_RANGE || px > MAX_X) {
      px = Math.min(origin + MOVE_RANGE, MAX_X);
      dir = -1;
    } else if (px < origin - MOVE_RANGE || px < 0) {
      px = Math.max(origin - MOVE_RANGE, 0);
      dir = 1;
    }
    return { ...p, x: px, dir };
  });

  if (vy > 0) {
    const top = g.cameraTop;
    const candidates = platforms
      .filter((p) => p.broke === null && p.y >= top - 8 && p.y <= top + H - 8 && y0 <= p.y && y >= p.y)
      .filter((p) => [0, -W, W].some((shift) => x + shift + HALF_W >= p.x && x + shift - HALF_W <= p.x + PLATFORM_W))
      .sort((a, b) => a.y - b.y);
    for (const p of candidates) {
      if (p.kind === "cracked") {
        platforms = platforms.map((q) => (q.id === p.id ? { ...q, broke: 0 } : q));
        continue;
      }
      vy = p.kind === "spring" ? SPRING_V : JUMP_V;
      y = p.y;
      break;
    }
  }

  const target = Math.min(g.cameraTop, y - CAMERA_HOLD * H);
  const cameraTop = g.cameraTop + (target - g.cameraTop) * (1 - Math.exp(-CAMERA_RATE * dt));
  const height = Math.max(0, g.startY - y);
  const greatest = Math.max(g.height, height);
  const score = Math.max(g.score, Math.round(greatest));
  const best = Math.max(g.best, score);
  const over = y > cameraTop + H + FALL_MARGIN;
  platforms = platforms.filter((p) => !(p.broke !== null && p.broke > BREAK_TIME) && p.y <= cameraTop + H - 8);
  return generate({
    ...g,
    status: over ? "gameover" : "playing",
    player: { x, y, vx, vy },
    platforms,
    cameraTop,
    height: greatest,
    score,
    best,
  });
}

export const BEST_KEY = "quorvelle.game.best";

export function readBest(): number {
  try {
    const n = Number(localStorage.getItem(BEST_KEY));
    return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
  } catch {
    return 0;
  }
}

/** Stores the best score when it rose; storage errors are ignored. */
export function storeBest(best: number): void {
  try {
    if (best > readBest()) localStorage.setItem(BEST_KEY, String(Math.floor(best)));
  } catch {
    // Storage is off or full: the best stays in memory.
  }
}

export interface Hsv {
  h: number;
  s: number;
  v: number;
}

export function rgbToHsv(r: number, g: number, b: number): Hsv {
  const max = Math.max(r, g, b) / 255;
  const min = Math.min(r, g, b) / 255;
  const d = max - min;
  let h = 0;
  if (d > 0) {
    const [R, G, B] = [r / 255, g / 255, b / 255];
    if (max === R) h = 60 * (((G - B) / d) % 6);
    else if (max === G) h = 60 * ((B - R) / d + 2);
    else h = 60 * ((R - G) / d + 4);
  }
  return { h: (h + 360) % 360, s: max === 0 ? 0 : d / max, v: max };
}

/**
 * Prepares the sprite sheet's pixels in place for one foreground colour: the
 * top-left pixel's colour is keyed out, and blue pixels take the foreground
 * times their brightness.
 */
export function recolour(px: Uint8ClampedArray, fg: [number, number, number]): void {
  const key = [px[0]!, px[1]!, px[2]!];
  for (let i = 0; i < px.length; i += 4) {
    const r = px[i]!;
    const g = px[i + 1]!;
    const b = px[i + 2]!;
    const dist = Math.hypot(r - key[0]!, g - key[1]!, b - key[2]!);
    if (dist < 8) {
      px[i + 3] = 0;
      continue;
    }
    if (dist <= 40) px[i + 3] = Math.round((px[i + 3]! * (dist - 8)) / 32);
    const { h, s, v } = rgbToHsv(r, g, b);
    if (h >= 180 && h <= 270 && s >= 0.25) {
      px[i] = fg[0] * v;
      px[i + 1] = fg[1] * v;
      px[i + 2] = fg[2] * v;
    }
  }
}
