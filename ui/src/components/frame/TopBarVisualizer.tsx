// The level trace in the top bar: a strip that scrolls the sound's level from
// right to left in a colour mixed from the low, mid and high bands. It appears
// with the first sound, fades a few seconds after the sound stops, and with
// reduced motion shows five dots instead.

import { useEffect, useRef, useState, type RefObject } from "react";
import { bandColors, mixColor, type Lab } from "../../audio/colors";
import { readLevels } from "../../audio/audioGraph";
import { useAudioAnalyser, type AnalyserMode } from "../../audio/hooks";
import { readDuration, readToken } from "../../theme/tokens";
import { useReducedMotion } from "../../theme/useReducedMotion";

const COLUMNS_PER_SECOND = 60;
const MAX_COLUMNS_PER_FRAME = 8;
const MIN_WIDTH = 96;
const QUIET = 0.04;
const LINGER_MS = 4_000;
const DOTS = 5;
const DOT_TICK_MS = 250;
const MASK = "linear-gradient(to right, transparent 0, #000 24px, #000 calc(100% - 8px), transparent 100%)";

type Phase = "hidden" | "shown" | "fading";

function readBandColors(): [Lab, Lab, Lab] {
  return bandColors(readToken("--viz-band-low"), readToken("--viz-band-mid"), readToken("--viz-band-high"));
}

/** Visible, fading or hidden: shown while active, kept a while after, gone at once when "off". */
function usePhase(mode: AnalyserMode): Phase {
  const [phase, setPhase] = useState<Phase>("hidden");
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (mode === "active") timer = setTimeout(() => setPhase("shown"), 0);
    else if (mode === "off") timer = setTimeout(() => setPhase("hidden"), 0);
    else {
      const fadeMs = readDuration("--dur-popover", 200) * 1000;
      const fade = fadeMs > 0 ? fadeMs : 200;
      timer = setTimeout(() => {
        setPhase((p) => (p === "hidden" ? p : "fading"));
        timer = setTimeout(() => setPhase("hidden"), fade);
      }, LINGER_MS);
    }
    return () => clearTimeout(timer);
  }, [mode]);
  return mode === "active" ? "shown" : mode === "off" ? "hidden" : phase;
}

export function TopBarVisualizer() {
  const mode = useAudioAnalyser();
  const reduced = useReducedMotion();
  const phase = usePhase(mode);
  const hidden = phase === "hidden";
  const fade = readDuration("--dur-popover", 200);
  return (
    <div
      className="relative flex h-7 min-w-0 flex-1 items-center"
      aria-hidden="true"
      data-visualizer={mode}
      style={{ opacity: phase === "fading" ? 0 : 1, transition: `opacity ${fade > 0 ? fade : 0.2}s`, visibility: hidden ? "hidden" : undefined }}
    >
      {reduced ? (
        !hidden && (mode === "active" || mode === "paused") ? <Dots mode={mode} /> : null
      ) : (
        <Trace mode={mode} hidden={hidden} />
      )}
    </div>
  );
}

function Dots({ mode }: { mode: AnalyserMode }) {
  const [lit, setLit] = useState(0);
  useEffect(() => {
    if (mode !== "active") return;
    const id = setInterval(() => setLit(Math.round(readLevels().level * DOTS)), DOT_TICK_MS);
    return () => clearInterval(id);
  }, [mode]);
  const on = mode === "active" ? lit : 0;
  return (
    <div className="flex items-center gap-1 px-2">
      {Array.from({ length: DOTS }, (_, i) => (
        <span key={i} className="size-1.5 rounded-full" style={{ background: i < on ? "var(--nd-ink)" : "var(--border)" }} />
      ))}
    </div>
  );
}

type Bands = [Lab, Lab, Lab];

/** Band colours: read on mount and whenever the theme turns light or dark. */
function useBandColors(): RefObject<Bands | null> {
  const colors = useRef<Bands | null>(null);
  useEffect(() => {
    colors.current = readBandColors();
    const root = document.documentElement;
    let dark = root.classList.contains("dark");
    const obs = new MutationObserver(() => {
      const now = root.classList.contains("dark");
      if (now !== dark) {
        dark = now;
        colors.current = readBandColors();
      }
    });
    obs.observe(root, { attributes: true, attributeFilter: ["class"] });
    return () => obs.disconnect();
  }, []);
  return colors;
}

/** The canvas follows the strip's size in device pixels, keeping its picture. */
function useCanvasFit(wrap: RefObject<HTMLDivElement | null>, canvas: RefObject<HTMLCanvasElement | null>) {
  useEffect(() => {
    const box = wrap.current;
    const c = canvas.current;
    if (!box || !c) return;
    let query: MediaQueryList | null = null;
    const fit = () => {
      const dpr = window.devicePixelRatio || 1;
      const w = Math.round(box.clientWidth * dpr);
      const h = Math.round(box.clientHeight * dpr);
      if (w === c.width && h === c.height) return;
      const ctx = c.getContext("2d");
      if (ctx && c.width > 0 && c.height > 0 && w > 0 && h > 0) {
        const copy = document.createElement("canvas");
        copy.width = c.width;
        copy.height = c.height;
        copy.getContext("2d")?.drawImage(c, 0, 0);
        c.width = w;
        c.height = h;
        ctx.drawImage(copy, 0, 0, w, h);
      } else {
        c.width = w;
        c.height = h;
      }
    };
    const watchResolution = () => {
      query?.removeEventListener("change", onResolution);
      query = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`) ?? null;
      query?.addEventListener("change", onResolution);
    };
    const onResolution = () => {
      fit();
      watchResolution();
    };
    fit();
    watchResolution();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(fit) : null;
    ro?.observe(box);
    return () => {
      ro?.disconnect();
      query?.removeEventListener("change", onResolution);
    };
  }, [wrap, canvas]);
}

// A frame that begins this soon after the page handled a key or a press
// leaves the trace alone: on a renderer that paints on the page's own thread
// the trace's repaint would come on top of what the input asked to draw. The
// next frame draws the columns it skipped.
const AFTER_INPUT_MS = 20;

/**
 * Drawing, paced by time: only new columns, shifting the existing picture left.
 * A picture gone blank in silence is left as it is rather than shifted again.
 * The frame callback stays one function: it runs on every animation frame.
 */
function useTraceDrawing(canvas: RefObject<HTMLCanvasElement | null>, hidden: boolean, modeRef: RefObject<AnalyserMode>, colors: RefObject<Bands | null>) {
  useEffect(() => {
    const c = canvas.current;
    if (hidden || !c) {
      c?.getContext("2d")?.clearRect(0, 0, c.width, c.height);
      return;
    }
    const ctx = c.getContext("2d");
    if (!ctx) return;
    const perColumn = 1000 / COLUMNS_PER_SECOND;
    let origin: number | null = null;
    let drawn = 0;
    // Device pixels at the right edge drawn blank since the last lit column.
    let blank = 0;
    let inputAt = -Infinity;
    const onInput = () => void (inputAt = performance.now());
    window.addEventListener("keydown", onInput, { capture: true, passive: true });
    window.addEventListener("pointerdown", onInput, { capture: true, passive: true });
    let frame = requestAnimationFrame(function draw(now) {
      frame = requestAnimationFrame(draw);
      if (now >= inputAt && now - inputAt < AFTER_INPUT_MS) return;
      origin ??= now - perColumn;
      const due = Math.floor((now - origin) / perColumn);
      const fresh = due - drawn;
      if (fresh <= 0) return;
      drawn = due;
      const dpr = window.devicePixelRatio || 1;
      if (c.width / dpr < MIN_WIDTH || c.height === 0) return;
      const w = Math.max(1, Math.round(Math.min(fresh, MAX_COLUMNS_PER_FRAME) * dpr));
      const lv = modeRef.current === "active" ? readLevels() : null;
      const lit = lv !== null && lv.level > QUIET;
      if (!lit && blank >= c.width) return;
      ctx.save();
      ctx.globalCompositeOperation = "copy";
      ctx.drawImage(c, -w, 0);
      ctx.restore();
      ctx.clearRect(c.width - w, 0, w, c.height);
      if (!lit) {
        blank += w;
        return;
      }
      blank = 0;
      const half = Math.round((lv.level * c.height) / 2);
      ctx.fillStyle = mixColor(colors.current ?? readBandColors(), [lv.low, lv.mid, lv.high]);
      ctx.fillRect(c.width - w, c.height / 2 - half, w, half * 2);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("keydown", onInput, { capture: true });
      window.removeEventListener("pointerdown", onInput, { capture: true });
    };
  }, [canvas, hidden, modeRef, colors]);
}

function Trace({ mode, hidden }: { mode: AnalyserMode; hidden: boolean }) {
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const modeRef = useRef(mode);

  useEffect(() => {
    modeRef.current = mode;
  }, [mode]);

  const colors = useBandColors();
  useCanvasFit(wrap, canvas);
  useTraceDrawing(canvas, hidden, modeRef, colors);

  return (
    <div ref={wrap} className="absolute inset-0">
      {!hidden && <div className="absolute inset-x-0 top-1/2 h-px" style={{ background: "var(--border)" }} />}
      <canvas ref={canvas} className="absolute inset-0 size-full" style={{ maskImage: MASK, WebkitMaskImage: MASK }} />
    </div>
  );
}
