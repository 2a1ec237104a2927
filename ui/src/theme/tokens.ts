// Readers of the theme's custom properties, so that effects timed in script
// run on the same durations and curves as the style sheet. Read once per
// effect set-up, never per animation frame.

export type Curve = [number, number, number, number];

export function readToken(name: string): string {
  if (typeof document === "undefined" || typeof getComputedStyle !== "function") return "";
  const root = document.documentElement;
  if (!root) return "";
  const style = getComputedStyle(root);
  return style ? style.getPropertyValue(name).trim() : "";
}

/** Seconds, from a value in "ms" or "s"; anything else gives the fallback (in ms). */
export function parseDuration(value: string, fallbackMs: number): number {
  const v = value.trim();
  let ms: number;
  const m = /^(-?\d*\.?\d+)(ms|s)$/.exec(v);
  if (!m) ms = fallbackMs;
  else {
    const n = Number(m[1]);
    ms = m[2] === "ms" ? n : n * 1000;
    if (!Number.isFinite(ms)) ms = fallbackMs;
  }
  return ms / 1000;
}

export function readDuration(name: string, fallbackMs: number): number {
  return parseDuration(readToken(name), fallbackMs);
}

export function parseEasing(value: string, fallback: Curve): Curve {
  const m = /cubic-bezier\(([^)]*)\)/.exec(value);
  if (!m || m[1] === undefined) return fallback;
  const parts = m[1].split(",").map((p) => (p.trim() === "" ? NaN : Number(p.trim())));
  if (parts.length !== 4 || !parts.every((n) => Number.isFinite(n))) return fallback;
  return parts as Curve;
}

export function readEasing(name: string, fallback: Curve): Curve {
  return parseEasing(readToken(name), fallback);
}

export function readTokenText(name: string, fallback: string): string {
  const v = readToken(name);
  return v === "" ? fallback : v;
}

export function parsePixels(value: string, fallback: number): number {
  const m = /^(-?\d*\.?\d+)px$/.exec(value.trim());
  if (!m) return fallback;
  const n = Number(m[1]);
  return Number.isFinite(n) ? n : fallback;
}

export function readPixels(name: string, fallback: number): number {
  return parsePixels(readToken(name), fallback);
}

const REDUCED = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return false;
  return window.matchMedia(REDUCED).matches;
}

export function subscribeReducedMotion(onChange: () => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => {};
  const mq = window.matchMedia(REDUCED);
  mq.addEventListener?.("change", onChange);
  return () => mq.removeEventListener?.("change", onChange);
}
