// The arithmetic of the home view's banner, apart from any canvas: where the
// word goes beside the banner's children, the family of circles through one
// point, their brightness, the sweep speed by width, the tilt by pointer, and
// the clock that paces and pauses the frames.

export const WORD = "Collections";
export const NOMINAL = 104;

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface Placement {
  baseline: number;
  /** The word's centre. */
  x: number;
  scale: number;
  size: number;
}

/** Where the word stands, and how large, given the children's boxes (relative to the banner). */
export function placeWord(width: number, height: number, textWidth: number, children: readonly Box[]): Placement {
  const baseline = Math.round(height / 2 + 22);
  let left = 24;
  for (const c of children) if (c.top < baseline + 2 && c.bottom > baseline - NOMINAL) left = Math.max(left, c.right + 24);
  const right = width - 24;
  const centre = width / 2;
  const half = textWidth / 2;
  let scale = half > 0 ? Math.min(1, (centre - left) / half, (right - centre) / half) : 1;
  let x = centre;
  if (scale < 0.75) {
    x = (left + right) / 2;
    scale = textWidth > 0 ? (right - left) / textWidth : 1;
  }
  scale = Math.min(1, Math.max(0.4, scale));
  return { baseline, x, scale, size: Math.round(NOMINAL * scale * 10) / 10 };
}

export interface Circle {
  radius: number;
  /** The centre's height from the drawing origin (downward positive, as on a canvas). */
  centre: number;
  brightness: number;
  straight: boolean;
}

/** Circle i of n at phase p and tilt k, for a banner `height` tall. */
export function circleAt(i: number, n: number, p: number, k: number, height: number): Circle {
  const a = (((i / n) * Math.PI + p) % Math.PI + Math.PI) % Math.PI;
  const c = (Math.tan(a) - k) * height;
  const radius = Math.abs(c) / 2;
  const brightness = Math.min(255, Math.max(0, (Math.abs(c) / 5500) * 275 - 20)) / 255;
  return { radius, centre: -height / 2 + c / 2, brightness, straight: radius > 499_999.5 };
}

/** The sweep speed per frame: 0.002 at 320 pixels falling to 0.0005 at 1440, clamped. */
export function speedFor(width: number): number {
  const t = Math.min(1, Math.max(0, (width - 320) / (1440 - 320)));
  return 0.002 + (0.0005 - 0.002) * t;
}

export const phaseAt = (frame: number, width: number) => frame * speedFor(width) * 1.2;

/** The tilt a pointer at `y` asks for: 1.2 at the top to −1.2 at the bottom. */
export const tiltFor = (y: number, height: number) => (height > 0 ? 1.2 - 2.4 * Math.min(1, Math.max(0, y / height)) : 0);

/** One drawn frame's step of the tilt towards its target. */
export const stepTilt = (current: number, target: number) => current + (target - current) / 10;

export const FRAME_MS = 15.67;

/** Paces the frames: at most one per 15.67 ms, counting 60 a second from 900, standing still while paused. */
export class BannerClock {
  frame = 900;
  private last: number | null = null;
  private lastDraw = -Infinity;
  paused = false;

  /** Whether a frame is due at `now`; the frame number moves only while running. */
  tick(now: number): boolean {
    if (this.paused) {
      this.last = null;
      return false;
    }
    if (now - this.lastDraw < FRAME_MS) return false;
    if (this.last !== null) this.frame += ((now - this.last) * 60) / 1000;
    this.last = now;
    this.lastDraw = now;
    return true;
  }
}
