// The home view's banner: thin circles sweeping through one point, denser
// inside the letters of the word, tilting after the pointer. Canvas 2D; the
// word's layer is drawn on a second canvas and cut to the glyphs with
// "destination-in".

import { useEffect, useRef, type ReactNode } from "react";
import { useReducedMotion } from "../../theme/useReducedMotion";
import { BannerClock, circleAt, NOMINAL, phaseAt, placeWord, stepTilt, tiltFor, WORD, type Box } from "./banner";

interface Scene {
  w: number;
  h: number;
  ratio: number;
  font: string;
  colour: string;
  size: number;
  x: number;
  baseline: number;
  /** The word's box, padded, in css pixels. */
  box: Box;
}

/** The polyline of one circle's part that can show inside `view` (css pixels, origin at the canvas's top left). */
function strokeCircle(ctx: CanvasRenderingContext2D, cx: number, cy: number, r: number, px: number, py: number, view: Box) {
  const far = Math.max(Math.hypot(view.left - px, view.top - py), Math.hypot(view.right - px, view.top - py), Math.hypot(view.left - px, view.bottom - py), Math.hypot(view.right - px, view.bottom - py));
  const at = Math.atan2(py - cy, px - cx);
  const span = r > 0 ? 2 * Math.asin(Math.min(1, far / (2 * r))) : Math.PI;
  const perTurn = Math.max(200, r / 120);
  const steps = Math.max(60, Math.ceil(((2 * span) / (2 * Math.PI)) * perTurn));
  let drawing = false;
  ctx.beginPath();
  for (let s = 0; s <= steps; s++) {
    const t = at - span + (2 * span * s) / steps;
    const x = cx + r * Math.cos(t);
    const y = cy + r * Math.sin(t);
    const inside = x >= view.left && x <= view.right && y >= view.top && y <= view.bottom;
    if (inside) {
      if (drawing) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
    }
    drawing = inside;
  }
  ctx.stroke();
}

function drawCircles(ctx: CanvasRenderingContext2D, s: Scene, n: number, phase: number, tilt: number, view: Box, alpha: (b: number) => number) {
  const ox = s.w / 2;
  const oy = s.h + 40;
  const px = ox;
  const py = s.h / 2 + 40;
  for (let i = 0; i < n; i++) {
    const c = circleAt(i, n, phase, tilt, s.h);
    const a = alpha(c.brightness);
    if (a <= 0.004) continue;
    ctx.globalAlpha = a;
    if (c.straight) {
      ctx.beginPath();
      ctx.moveTo(view.left, py);
      ctx.lineTo(view.right, py);
      ctx.stroke();
      continue;
    }
    strokeCircle(ctx, ox, oy + c.centre, c.radius, px, py, view);
  }
  ctx.globalAlpha = 1;
}

/** Sizes the canvases to the banner's whole box and places the word clear of the banner's own children. */
function measureScene(el: HTMLElement, cv: HTMLCanvasElement, ctx: CanvasRenderingContext2D | null, layer: HTMLCanvasElement, childBox: HTMLDivElement | null): Scene {
  const r = el.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  // The circles scale with the banner's own height, so the drawing must span
  // all of it, not an inner box that a frame or padding would make smaller.
  const w = el.offsetWidth || r.width;
  const h = el.offsetHeight || r.height;
  cv.width = Math.round(w * ratio);
  cv.height = Math.round(h * ratio);
  const cs = getComputedStyle(cv);
  const family = cs.fontFamily || "sans-serif";
  const colour = cs.color || "#fff";
  let textWidth = WORD.length * NOMINAL * 0.55;
  if (ctx) {
    ctx.font = `500 ${NOMINAL}px ${family}`;
    textWidth = ctx.measureText(WORD).width || textWidth;
  }
  const kids: Box[] = [...(childBox?.children ?? [])].map((c) => {
    const b = c.getBoundingClientRect();
    return { left: b.left - r.left, right: b.right - r.left, top: b.top - r.top, bottom: b.bottom - r.top };
  });
  const p = placeWord(w, h, textWidth, kids);
  let box: Box = { left: p.x - (textWidth * p.scale) / 2 - 5.5, right: p.x + (textWidth * p.scale) / 2 + 5.5, top: p.baseline - p.size - 5.5, bottom: p.baseline + p.size * 0.25 + 5.5 };
  if (ctx) {
    ctx.font = `500 ${p.size}px ${family}`;
    ctx.textAlign = "center";
    const m = ctx.measureText(WORD);
    if (m.actualBoundingBoxAscent !== undefined)
      box = { left: p.x - m.actualBoundingBoxLeft - 5.5, right: p.x + m.actualBoundingBoxRight + 5.5, top: p.baseline - m.actualBoundingBoxAscent - 5.5, bottom: p.baseline + m.actualBoundingBoxDescent + 5.5 };
  }
  layer.width = Math.max(1, Math.ceil((box.right - box.left) * ratio));
  layer.height = Math.max(1, Math.ceil((box.bottom - box.top) * ratio));
  return { w, h, ratio, font: family, colour, size: p.size, x: p.x, baseline: p.baseline, box };
}

/** One frame: faint circles over the banner, then the word's dense layer cut to its glyphs. */
function paintScene(ctx: CanvasRenderingContext2D, lctx: CanvasRenderingContext2D | null, layer: HTMLCanvasElement, s: Scene, phase: number, tilt: number) {
  ctx.setTransform(s.ratio, 0, 0, s.ratio, 0, 0);
  ctx.clearRect(0, 0, s.w, s.h);
  ctx.strokeStyle = s.colour;
  ctx.lineWidth = 1.5;
  drawCircles(ctx, s, 76, phase, tilt, { left: -50, right: s.w + 50, top: 0, bottom: s.h }, (b) => Math.min(1, b * 0.13));
  if (!lctx) return;
  // The word's layer: dense circles inside its box, kept only where the glyphs are.
  lctx.setTransform(s.ratio, 0, 0, s.ratio, -s.box.left * s.ratio, -s.box.top * s.ratio);
  lctx.globalCompositeOperation = "source-over";
  lctx.clearRect(s.box.left, s.box.top, s.box.right - s.box.left, s.box.bottom - s.box.top);
  lctx.strokeStyle = s.colour;
  lctx.lineWidth = 1.5;
  drawCircles(lctx, s, 228, phase, tilt, s.box, () => 1);
  lctx.globalCompositeOperation = "destination-in";
  lctx.fillStyle = s.colour;
  lctx.font = `500 ${s.size}px ${s.font}`;
  lctx.textAlign = "center";
  lctx.fillText(WORD, s.x, s.baseline);
  lctx.globalCompositeOperation = "source-over";
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(layer, Math.round(s.box.left * s.ratio), Math.round(s.box.top * s.ratio));
}

/** Calls `onChange` whenever the pixel ratio changes (the window moved to another screen); answers the stop. */
function watchPixelRatio(onChange: () => void) {
  let dpr: MediaQueryList | null = null;
  const onDpr = () => {
    onChange();
    watchDpr();
  };
  const watchDpr = () => {
    dpr?.removeEventListener("change", onDpr);
    dpr = typeof window.matchMedia === "function" ? window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
    dpr?.addEventListener("change", onDpr);
  };
  watchDpr();
  return () => dpr?.removeEventListener("change", onDpr);
}

/** The tilt the pointer asks for and the banner's visibility, shared by the listeners and the frame loop. */
interface Motion {
  target: number;
  tilt: number;
  pointerIn: boolean;
  visible: boolean;
}

/** Pauses the clock while the banner is out of view or the page is hidden, and tilts after the pointer; answers the stop. */
function followViewAndPointer(el: HTMLElement, clock: BannerClock, reduced: boolean, m: Motion) {
  const setPaused = () => {
    clock.paused = reduced || document.visibilityState === "hidden" || !m.visible;
  };
  const io =
    typeof IntersectionObserver === "undefined"
      ? null
      : new IntersectionObserver((entries) => {
          m.visible = entries.some((e) => e.isIntersecting);
          setPaused();
        });
  io?.observe(el);
  const onVisibility = () => setPaused();
  document.addEventListener("visibilitychange", onVisibility);
  const onMove = (e: PointerEvent) => {
    const r = el.getBoundingClientRect();
    m.pointerIn = true;
    m.target = tiltFor(e.clientY - r.top, r.height);
  };
  const onLeave = () => {
    m.pointerIn = false;
    m.target = 0;
  };
  el.addEventListener("pointermove", onMove);
  el.addEventListener("pointerleave", onLeave);
  setPaused();
  return () => {
    io?.disconnect();
    document.removeEventListener("visibilitychange", onVisibility);
    el.removeEventListener("pointermove", onMove);
    el.removeEventListener("pointerleave", onLeave);
  };
}

export function ArcBanner({ children }: { children?: ReactNode }) {
  const section = useRef<HTMLElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const childBox = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    const el = section.current;
    const cv = canvas.current;
    if (!el || !cv) return;
    const ctx = cv.getContext("2d");
    const layer = document.createElement("canvas");
    const lctx = layer.getContext("2d");
    const clock = new BannerClock();
    const m: Motion = { target: 0, tilt: 0, pointerIn: false, visible: true };
    let scene: Scene | null = null;
    let raf = 0;

    const measure = () => {
      scene = measureScene(el, cv, ctx, layer, childBox.current);
      if (!m.pointerIn) m.target = m.tilt = 0;
    };
    const draw = () => {
      if (!ctx || !scene) return;
      m.tilt = stepTilt(m.tilt, m.target);
      paintScene(ctx, lctx, layer, scene, phaseAt(clock.frame, scene.w), m.tilt);
    };
    const loop = (now: number) => {
      raf = requestAnimationFrame(loop);
      if (clock.tick(now)) {
        draw();
        el.dataset.frame = String(Math.floor(clock.frame));
      }
    };

    measure();
    draw();
    el.dataset.frame = String(clock.frame);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => (measure(), draw()));
    ro?.observe(el);
    // The children place themselves in the banner; each is watched for its
    // size, and children that come or go re-place the word.
    const kids = childBox.current;
    const watchKids = () => {
      for (const c of kids?.children ?? []) ro?.observe(c);
    };
    watchKids();
    const mo =
      kids && typeof MutationObserver !== "undefined"
        ? new MutationObserver(() => {
            watchKids();
            measure();
            draw();
          })
        : null;
    if (kids) mo?.observe(kids, { childList: true });
    const stopDpr = watchPixelRatio(() => {
      measure();
      draw();
    });
    if (reduced) {
      return () => {
        ro?.disconnect();
        mo?.disconnect();
        stopDpr();
      };
    }
    const stopFollowing = followViewAndPointer(el, clock, reduced, m);
    raf = requestAnimationFrame(loop);
    return () => {
      cancelAnimationFrame(raf);
      ro?.disconnect();
      mo?.disconnect();
      stopFollowing();
      stopDpr();
    };
  }, [reduced]);

  return (
    <section ref={section} className="ndx-hero-banner" aria-label="Collections" data-testid="arc-banner">
      <canvas ref={canvas} className="absolute inset-0 h-full w-full text-ink" aria-hidden="true" />
      <div ref={childBox} className="contents">
        {children}
      </div>
    </section>
  );
}
