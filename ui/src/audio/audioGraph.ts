// One Web Audio graph for the whole page: a context, and an analyser that the
// player's primary element may be routed through so the top bar can draw the
// sound's level. Sound never depends on it: when Web Audio is missing, closed
// or stalls, playback goes on through an element the graph never touched.

export type Availability = "unknown" | "ready" | "unavailable";
export type TapResult = "tapped" | "not-tapped" | "captured-dead";

/** Where each element keeps its tap result: an element can be captured only once in its life. */
export const TAP_RESULT = Symbol.for("quorvelle.audioGraph.tapResult");
type Tagged = HTMLMediaElement & { [TAP_RESULT]?: TapResult };

const BIN_COUNT = 1024;
const SUSPEND_AFTER_MS = 60_000;

interface Graph {
  context: AudioContext | null;
  analyser: AnalyserNode | null;
  failures: number;
  wanted: boolean;
  suspendTimer: ReturnType<typeof setTimeout> | null;
  availability: Availability;
  subscribers: Set<() => void>;
  wakeInstalled: boolean;
  visibilityInstalled: boolean;
  closedWarned: boolean;
  /** This engine is not given Web Audio at all (see `webAudioRefused`). */
  refused: boolean;
  /** The core plays the sound and sends its levels (see `levelsFromCore`). */
  measured: boolean;
  current: HTMLMediaElement | null;
  bytes: Uint8Array<ArrayBuffer> | null;
  edgesFor: string;
  edges: [number, number, number, number];
}

function fresh(): Graph {
  return {
    context: null,
    analyser: null,
    failures: 0,
    wanted: false,
    suspendTimer: null,
    availability: "unknown",
    subscribers: new Set(),
    wakeInstalled: false,
    visibilityInstalled: false,
    closedWarned: false,
    refused: false,
    measured: false,
    current: null,
    bytes: null,
    edgesFor: "",
    edges: [1, 1, 1, 1],
  };
}

let g = fresh();

/** Forgets the graph (tests start each case from a new page). */
export function resetAudioGraphForTests(): void {
  if (g.suspendTimer) clearTimeout(g.suspendTimer);
  const subscribers = g.subscribers;
  g = fresh();
  g.subscribers = subscribers;
}

function recomputeAvailability(): void {
  let next: Availability;
  if (g.measured) next = "ready";
  else if (g.context && g.context.state === "closed") {
    next = "unavailable";
    if (!g.closedWarned) {
      g.closedWarned = true;
      console.warn("audioGraph: the AudioContext is closed, so the top-bar visualizer has nothing left to read. Audio playback is unaffected.");
    }
  } else if (g.failures >= 2 || g.refused) next = "unavailable";
  else if (g.context) next = "ready";
  else next = "unknown";
  if (next === g.availability) return;
  g.availability = next;
  for (const fn of [...g.subscribers]) fn();
}

export function getAvailability(): Availability {
  return g.availability;
}

export function subscribeAvailability(fn: () => void): () => void {
  g.subscribers.add(fn);
  return () => g.subscribers.delete(fn);
}

function failed(): void {
  g.failures++;
  recomputeAvailability();
}

type ContextCtor = new () => AudioContext;

const forced = () => typeof location !== "undefined" && new URLSearchParams(location.search).get("tap") === "force";
const userAgent = () => (typeof navigator !== "undefined" ? navigator.userAgent : "");
const CHROMIUM = /Chrome\/|Chromium|Edg\/|OPR\//;

/**
 * Whether this engine is kept off Web Audio. WebKit's Linux port (the
 * window's engine there) plays media and Web Audio through GStreamer, and
 * with Web Audio in use its page process aborts every few hundred previews,
 * with a tapped element far sooner; without it, thousands play. So there the
 * page never makes a context: in the window the core plays the sound and
 * sends its levels (`levelsFromCore`); elsewhere sound goes through an element
 * nothing taps and the visualiser is off.
 */
export function webAudioRefused(ua = userAgent()): boolean {
  return ua.includes("AppleWebKit") && /Linux|X11/.test(ua) && !CHROMIUM.test(ua) && !forced();
}

/** The page's context, made on first need; null when this platform cannot make one. */
export function getContext(): AudioContext | null {
  if (g.context) return g.context;
  if (g.refused || webAudioRefused()) {
    g.refused = true;
    recomputeAvailability();
    return null;
  }
  const w = globalThis as unknown as { AudioContext?: ContextCtor; webkitAudioContext?: ContextCtor };
  const Ctor = w.AudioContext ?? w.webkitAudioContext;
  if (!Ctor) {
    failed();
    return null;
  }
  try {
    g.context = new Ctor();
  } catch {
    failed();
    return null;
  }
  g.context.onstatechange = () => {
    recomputeAvailability();
    resumeIfWanted();
  };
  recomputeAvailability();
  return g.context;
}

/** The context if one exists, without making one. */
export function peekContext(): AudioContext | null {
  return g.context;
}

export function resumeContext(): void {
  const ctx = g.context;
  if (!ctx || ctx.state === "closed") return;
  try {
    ctx.resume()?.catch(() => {});
  } catch {
    // A context that refuses to resume is left as it is; the watchdog notices.
  }
}

function resumeIfWanted(): void {
  const state = g.context?.state as string | undefined;
  if (g.wanted && (state === "suspended" || state === "interrupted")) resumeContext();
}

export function setPlaybackWanted(wanted: boolean): void {
  g.wanted = wanted;
}

export function isPlaybackWanted(): boolean {
  return g.wanted;
}

export function cancelSuspension(): void {
  if (g.suspendTimer) clearTimeout(g.suspendTimer);
  g.suspendTimer = null;
}

/** Suspends the context after a minute in the background with nothing wanted, to spare the battery. */
export function scheduleSuspension(): void {
  cancelSuspension();
  if (!g.context) return;
  g.suspendTimer = setTimeout(() => {
    g.suspendTimer = null;
    if (document.visibilityState === "hidden" && !g.wanted) g.context?.suspend()?.catch(() => {});
  }, SUSPEND_AFTER_MS);
}

/** Wakes the audio on the first gesture (a silent frame unlocks output) and follows the page's visibility. */
export function installWakeListeners(): void {
  if (typeof document === "undefined") return;
  if (!g.wakeInstalled) {
    g.wakeInstalled = true;
    const wake = () => {
      try {
        const ctx = getContext();
        if (!ctx) return;
        resumeContext();
        const buffer = ctx.createBuffer(1, 1, ctx.sampleRate || 44_100);
        const source = ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(ctx.destination);
        source.start(0);
      } catch {
        // Waking is a courtesy: playback still tries on its own.
      }
    };
    document.addEventListener("pointerdown", wake, { capture: true, once: true });
    document.addEventListener("keydown", wake, { capture: true, once: true });
  }
  if (!g.visibilityInstalled) {
    g.visibilityInstalled = true;
    document.addEventListener("visibilitychange", () => {
      resumeIfWanted();
      if (document.visibilityState === "hidden" && !g.wanted) scheduleSuspension();
      else cancelSuspension();
    });
  }
}

export function tapResultOf(el: HTMLMediaElement): TapResult | undefined {
  return (el as Tagged)[TAP_RESULT];
}

function tappingAllowed(): boolean {
  if (forced()) return true;
  const ua = userAgent();
  return ua.includes("AppleWebKit") && !CHROMIUM.test(ua) && !webAudioRefused(ua);
}

/**
 * Routes an element through the analyser. Only the window's own engine taps:
 * elsewhere a captured element can fall silent for good, so it stays untapped.
 */
export function tapElement(el: HTMLMediaElement): TapResult {
  const tagged = el as Tagged;
  const had = tagged[TAP_RESULT];
  if (had) {
    if (had === "tapped" && !g.analyser) tagged[TAP_RESULT] = "captured-dead";
    return tagged[TAP_RESULT]!;
  }
  if (!tappingAllowed()) return (tagged[TAP_RESULT] = "not-tapped");
  const ctx = g.context;
  if (!ctx) return "not-tapped";
  if (!g.analyser) {
    try {
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      analyser.smoothingTimeConstant = 0.5;
      analyser.minDecibels = -80;
      analyser.maxDecibels = -20;
      analyser.connect(ctx.destination);
      g.analyser = analyser;
    } catch {
      failed();
      return "not-tapped";
    }
  }
  g.failures = 0;
  recomputeAvailability();
  try {
    ctx.createMediaElementSource(el).connect(g.analyser);
  } catch {
    return (tagged[TAP_RESULT] = "captured-dead");
  }
  return (tagged[TAP_RESULT] = "tapped");
}

/** The player tells the graph which element sounds, so levels are read only from a tapped one. */
export function setCurrentElement(el: HTMLMediaElement | null): void {
  g.current = el;
}

/** Bin edges of the low, mid and high bands and the end of the high band. */
export function bandEdges(binCount: number, sampleRate: number): [number, number, number, number] {
  const r = sampleRate / (2 * binCount);
  const clamp = (x: number) => Math.min(binCount, Math.max(1, x));
  const low = clamp(Math.round(50 / r));
  const mid = clamp(Math.max(low, Math.ceil(200 / r)));
  const high = clamp(Math.max(mid, Math.ceil(2000 / r)));
  const end = clamp(Math.max(high, Math.round(16000 / r) + 1));
  return [low, mid, high, end];
}

/** Mean of a band's three largest magnitudes, 0..1. */
export function bandLevel(bytes: ArrayLike<number>, start: number, end: number): number {
  let a = -1;
  let b = -1;
  let c = -1;
  for (let i = start; i < end && i < bytes.length; i++) {
    const v = bytes[i] ?? 0;
    if (v > a) [a, b, c] = [v, a, b];
    else if (v > b) [b, c] = [v, b];
    else if (v > c) c = v;
  }
  const top = [a, b, c].filter((v) => v >= 0);
  if (top.length === 0) return 0;
  return top.reduce((s, v) => s + v, 0) / top.length / 255;
}

export interface Levels {
  low: number;
  mid: number;
  high: number;
  level: number;
}

const SILENT: Levels = { low: 0, mid: 0, high: 0, level: 0 };

/** An element whose sound the core plays and measures itself: its levels come with it. */
export interface MeasuredSound {
  measuredLevels(): Levels;
}

/**
 * The player's elements are the core's own player (the window on WebKit's
 * Linux port): no context is made there, but the core sends the levels of
 * what it plays, so the visualiser has something to draw after all.
 */
export function levelsFromCore(on = true): void {
  if (g.measured === on) return;
  g.measured = on;
  recomputeAvailability();
}

function measuredLevels(el: HTMLMediaElement | null): Levels {
  const m = el as Partial<MeasuredSound> | null;
  return typeof m?.measuredLevels === "function" ? m.measuredLevels() : SILENT;
}

function readable(): AnalyserNode | null {
  const an = g.analyser;
  if (!an || g.context?.state !== "running" || !g.current || tapResultOf(g.current) !== "tapped") return null;
  return an;
}

/** The three band levels now, zeros unless sound flows through the tapped element or the core measures what sounds. */
export function readLevels(): Levels {
  if (g.measured) return measuredLevels(g.current);
  const an = readable();
  if (!an) return SILENT;
  const n = an.frequencyBinCount || BIN_COUNT;
  if (!g.bytes || g.bytes.length !== n) g.bytes = new Uint8Array(n);
  an.getByteFrequencyData(g.bytes);
  const rate = g.context?.sampleRate || 44_100;
  const key = `${n}:${rate}`;
  if (key !== g.edgesFor) {
    g.edges = bandEdges(n, rate);
    g.edgesFor = key;
  }
  const [l, m, h, e] = g.edges;
  const low = bandLevel(g.bytes, l, m);
  const mid = bandLevel(g.bytes, m, h);
  const high = bandLevel(g.bytes, h, e);
  return { low, mid, high, level: Math.max(low, mid, high) };
}

/** Reads and drops the analyser's frames, so a fresh trace does not start with a stale burst. */
export function flushAnalyser(): void {
  const an = g.analyser;
  if (!an) return;
  const n = an.frequencyBinCount || BIN_COUNT;
  if (!g.bytes || g.bytes.length !== n) g.bytes = new Uint8Array(n);
  for (let i = 0; i < 3; i++) an.getByteFrequencyData(g.bytes);
}
