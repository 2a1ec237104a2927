// The page's one player: a sample, a bounce or a Collections preview at a time.
// It is module state, not a component: pages call its functions and read its
// state through hooks. Every asynchronous step (a preview, a download) checks
// a generation counter and the request it began with, so a late answer of an
// abandoned play changes nothing.

import { api } from "../core/api";
import type { FetchResultDto, SamplePreviewDto } from "../core/dto";
import { fileSrc, transport } from "../core/shell";
import { useUiStore } from "../state/ui";
import * as graph from "./audioGraph";
import { isNativeSound, NativeSound } from "./nativeSound";

export type PlaybackKey = { kind: "sample" | "bounce"; id: number } | { kind: "catalogue"; id: string; src: string };
export type PlaybackStatus = "idle" | "loading" | "playing" | "paused" | "error" | "fetching";

export interface PlaybackFetch {
  startedAt: number;
  totalBytes: number | null;
}

export interface PlaybackState {
  status: PlaybackStatus;
  error: string | null;
  /** The sound's drive keeps it waiting; it plays once the drive answers. */
  stalled: boolean;
  errorAt: number | null;
  currentTime: number;
  duration: number;
  fetch: PlaybackFetch | null;
  fetchedId: number | null;
}

export const INITIAL_PLAYBACK: PlaybackState = {
  status: "idle",
  error: null,
  stalled: false,
  errorAt: null,
  currentTime: 0,
  duration: 0,
  fetch: null,
  fetchedId: null,
};

export interface PlayOptions {
  /** Allows downloading a sample that is stored online only. */
  download?: boolean;
}

interface Request {
  key: PlaybackKey;
  download: boolean;
  retried: boolean;
  /** The page could not play the file's own format, so it plays the program's WAV copy. */
  wav: boolean;
  /** The source's connection failed once and it was loaded again. */
  reconnected: boolean;
  /** Whether the server was asked about this load's error already. */
  probed: boolean;
  /** Whether an element that stood still was loaded again for it. */
  reloadedStill?: boolean;
}

const UNTAPPED_WINDOW_MS = 30_000;
const TICK_MS = 100;

interface Player {
  state: PlaybackState;
  subscribers: Set<() => void>;
  generation: number;
  request: Request | null;
  catalogueUrl: string;
  primary: HTMLAudioElement | null;
  secondary: HTMLAudioElement | null;
  current: HTMLAudioElement | null;
  pendingSeek: { src: string; position: number } | null;
  untappedStep: number;
  untappedBudget: number;
  lastMoveAt: number;
  movedWarned: boolean;
  watchdog: {
    timer: ReturnType<typeof setInterval> | null;
    startedAt: number;
    stalls: number;
    lastClock: number | null;
    notRunningSince: number | null;
  };
}

function freshPlayer(): Player {
  return {
    state: INITIAL_PLAYBACK,
    subscribers: new Set(),
    generation: 0,
    request: null,
    catalogueUrl: "",
    primary: null,
    secondary: null,
    current: null,
    pendingSeek: null,
    untappedStep: 0,
    untappedBudget: 0,
    lastMoveAt: -Infinity,
    movedWarned: false,
    watchdog: { timer: null, startedAt: 0, stalls: 0, lastClock: null, notRunningSince: null },
  };
}

/**
 * Whether the core plays the previews instead of the page: in the window on
 * WebKit's Linux port, whose own media player ends the page's process now and
 * then. `?player=element` keeps the page's elements there (to compare the
 * two), as `?tap=force` does.
 */
export function nativePlayback(): boolean {
  let name: string;
  try {
    name = transport().name;
  } catch {
    return false;
  }
  const search = typeof location === "undefined" ? "" : location.search;
  return name === "bridge" && graph.webAudioRefused() && new URLSearchParams(search).get("player") !== "element";
}

/**
 * The core could not reach the machine's sound output at all (no sound
 * server): the page's own elements play from then on, as the web view may
 * still reach one. A server that is there and stops answering never sets it:
 * the page's own output would wait on that server on the page's thread.
 */
let coreOutputFailed = false;

const pageElement = (): HTMLAudioElement =>
  nativePlayback() && !coreOutputFailed ? (new NativeSound() as unknown as HTMLAudioElement) : document.createElement("audio");

let p = freshPlayer();
let makeElement = pageElement;

/** Starts the player afresh, with elements from `factory` when given (tests use fakes). */
export function resetPlayerForTests(factory?: () => HTMLAudioElement): void {
  if (p.watchdog.timer) clearInterval(p.watchdog.timer);
  const subscribers = p.subscribers;
  p = freshPlayer();
  p.subscribers = subscribers;
  makeElement = factory ?? pageElement;
  coreOutputFailed = false;
}

// ---- state ----------------------------------------------------------------

function setState(patch: Partial<PlaybackState>): void {
  p.state = { ...p.state, ...patch };
  for (const fn of [...p.subscribers]) fn();
}

export function getPlaybackState(): PlaybackState {
  return p.state;
}

export function subscribePlayback(fn: () => void): () => void {
  p.subscribers.add(fn);
  return () => p.subscribers.delete(fn);
}

export const getPlaybackStatus = (): PlaybackStatus => p.state.status;
export const getPlaybackError = (): string | null => p.state.error;

/** The key that plays now: the store's sample first, then its bounce, then its Collections preview. */
export function currentKey(): PlaybackKey | null {
  const s = useUiStore.getState();
  if (s.playingSampleId !== null) return { kind: "sample", id: s.playingSampleId };
  if (s.playingBounceId !== null) return { kind: "bounce", id: s.playingBounceId };
  if (s.playingCatalogueId !== null) return { kind: "catalogue", id: s.playingCatalogueId, src: p.catalogueUrl };
  return null;
}

export function sameKey(a: PlaybackKey | null, b: PlaybackKey | null): boolean {
  if (!a || !b || a.kind !== b.kind || a.id !== b.id) return false;
  return a.kind !== "catalogue" || (b.kind === "catalogue" && a.src === b.src);
}

function setPlaying(key: PlaybackKey | null): void {
  const set = useUiStore.getState().setPlaying;
  if (!key) set(null);
  else if (key.kind === "catalogue") set({ kind: "catalogue", id: key.id });
  else set({ kind: key.kind, id: key.id });
}

function urlOf(key: PlaybackKey, wav = false): string {
  if (key.kind === "catalogue") return key.src;
  const url = fileSrc("quorvelle-audio", key.kind === "sample" ? String(key.id) : `b/${key.id}`);
  return wav ? withWav(url) : url;
}

/** The address of a file's WAV copy, which the program decodes for pages that cannot play the file's own format. */
export function withWav(url: string): string {
  return `${url}${url.includes("?") ? "&" : "?"}as=wav`;
}

// ---- elements ---------------------------------------------------------------

function create(): HTMLAudioElement {
  const el = makeElement();
  el.preload = "metadata";
  if (isNativeSound(el)) graph.levelsFromCore();
  const on = (type: string, fn: () => void) => el.addEventListener(type, () => p.current === el && fn());
  on("stalled", () => isNativeSound(el) && setState({ stalled: true }));
  on("loadedmetadata", () => {
    setState({ duration: Number.isFinite(el.duration) ? el.duration : 0, stalled: false });
    const seek = p.pendingSeek;
    if (seek && seek.src === el.src) {
      el.currentTime = seek.position;
      p.pendingSeek = null;
    }
  });
  on("durationchange", () => setState({ duration: Number.isFinite(el.duration) ? el.duration : 0 }));
  on("timeupdate", () => setState({ currentTime: el.currentTime }));
  on("play", () => setState({ status: "playing", error: null }));
  on("pause", () => {
    if (p.state.status === "playing" || p.state.status === "loading") setState({ status: "paused" });
  });
  on("ended", () => {
    stopWatchdog();
    graph.setPlaybackWanted(false);
    graph.scheduleSuspension();
    setState({ status: "idle", currentTime: 0, stalled: false });
    setPlaying(null);
  });
  on("error", () => onElementError(el));
  return el;
}

function elements(): [HTMLAudioElement, HTMLAudioElement] {
  p.primary ??= create();
  p.secondary ??= create();
  return [p.primary, p.secondary];
}

function makeCurrent(el: HTMLAudioElement): void {
  p.current = el;
  graph.setCurrentElement(el);
}

/**
 * The element to play on. The tapped primary feeds the visualiser but is taken
 * only while the context runs; after a stall the next plays use the plain one.
 */
function chooseElement(ctx: AudioContext | null): HTMLAudioElement {
  const [primary, secondary] = elements();
  const tag = graph.tapResultOf(primary);
  if (tag === "captured-dead") return secondary;
  if (!ctx) return tag === "tapped" ? secondary : primary;
  if (p.untappedBudget > 0 && Date.now() - p.lastMoveAt < UNTAPPED_WINDOW_MS) {
    p.untappedBudget--;
    return secondary;
  }
  p.untappedBudget = 0;
  if (ctx.state === "running") return graph.tapElement(primary) === "captured-dead" ? secondary : primary;
  return graph.tapResultOf(primary) === "tapped" ? secondary : primary;
}

const playQuietly = (el: HTMLMediaElement) => {
  try {
    el.play()?.catch(() => {});
  } catch {
    // A refused play is decided by the element's own events.
  }
};

function release(el: HTMLMediaElement): void {
  // The core's play ends with the load (or with the next start): a pause
  // before it would be one more command for the core to work through.
  if (!isNativeSound(el)) el.pause();
  el.removeAttribute("src");
  el.load();
}

/** Whether a source lies at another origin than the page's. */
export function crossOrigin(url: string, pageHref = location.href): boolean {
  try {
    return new URL(url, pageHref).origin !== new URL(pageHref).origin;
  } catch {
    return false;
  }
}

/**
 * Hands an element its next sound. Both elements let go of what they held
 * first (paused, their source removed, reloaded), so that WebKit's player has
 * torn the old stream down before the next one starts: starting one while
 * the other still ran could end the page's process. Only the program's own
 * sounds at another origin (the window's audio route, which allows the page)
 * load with CORS: without it, a tapped element plays them through the graph
 * as silence; the Collections previews' answers allow no origin and would
 * fail with it.
 */
function setSource(el: HTMLAudioElement, url: string, own: boolean): void {
  for (const e of [p.primary, p.secondary]) if (e?.getAttribute("src")) release(e);
  if (own && crossOrigin(url)) el.crossOrigin = "anonymous";
  else el.removeAttribute("crossorigin");
  el.src = url;
}

function wake(): AudioContext | null {
  // The elements first: the graph learns whether the core measures the sound
  // before anything asks it for a context.
  elements();
  graph.installWakeListeners();
  graph.cancelSuspension();
  const ctx = graph.getContext();
  graph.resumeContext();
  graph.setPlaybackWanted(true);
  return ctx;
}

function loadInto(key: PlaybackKey, ctx: AudioContext | null, wav = false): HTMLAudioElement {
  const el = chooseElement(ctx);
  makeCurrent(el);
  p.pendingSeek = null;
  setSource(el, urlOf(key, wav), key.kind !== "catalogue");
  return el;
}

// ---- the watchdog -------------------------------------------------------------

function stopWatchdog(): void {
  if (p.watchdog.timer) clearInterval(p.watchdog.timer);
  p.watchdog.timer = null;
}

function startWatchdog(el: HTMLMediaElement): void {
  stopWatchdog();
  p.watchdog = { timer: null, startedAt: Date.now(), stalls: 0, lastClock: null, notRunningSince: null };
  if (el === p.primary && graph.tapResultOf(el) === "tapped") p.watchdog.timer = setInterval(tick, TICK_MS);
  else p.watchdog.timer = setInterval(() => elementTick(el), TICK_MS);
}

// How long an untapped element may hold its data without its clock moving.
const STILL_MS = 3_000;

/**
 * An element nothing taps can stand still too: WebKit's Linux player now and
 * then keeps a sound at its start with its data there (ready, not paused, its
 * time not moving) while the route has sent it all. Such an element loads
 * its source again at its position, once for each play.
 */
function elementTick(el: HTMLMediaElement): void {
  const w = p.watchdog;
  if (p.current !== el) return stopWatchdog();
  const now = Date.now();
  if (el.paused || el.ended || el.readyState < 2 || w.lastClock === null || el.currentTime !== w.lastClock) {
    w.lastClock = el.currentTime;
    w.notRunningSince = null;
    return;
  }
  w.notRunningSince ??= now;
  const req = p.request;
  if (now - w.notRunningSince < STILL_MS || !req || req.reloadedStill) return;
  req.reloadedStill = true;
  stopWatchdog();
  const position = el.currentTime;
  const src = el.src;
  const own = el.crossOrigin === "anonymous";
  setSource(el as HTMLAudioElement, src, own);
  p.pendingSeek = { src, position };
  startWatchdog(el);
  playQuietly(el);
}

function tick(): void {
  const primary = p.primary;
  const w = p.watchdog;
  if (!primary || p.current !== primary) return stopWatchdog();
  if (primary.paused || primary.readyState < 2) {
    w.stalls = 0;
    w.lastClock = null;
    w.notRunningSince = null;
    return;
  }
  const ctx = graph.peekContext();
  const now = Date.now();
  if (!ctx || ctx.state !== "running") {
    w.lastClock = null;
    w.notRunningSince ??= now;
    graph.resumeContext();
    if (now - w.notRunningSince >= 200) movePlayback(ctx?.state ?? "closed");
    return;
  }
  w.notRunningSince = null;
  const clock = ctx.currentTime;
  w.stalls = w.lastClock === null || clock > w.lastClock ? 0 : w.stalls + 1;
  w.lastClock = clock;
  if (now - w.startedAt >= 400 && w.stalls >= 2) movePlayback("running");
}

/** Hands the sound to the untapped element at the same position: a stalled graph must never silence it. */
function movePlayback(contextState: string): void {
  stopWatchdog();
  const [primary, secondary] = elements();
  const position = primary.currentTime;
  const src = primary.src;
  const own = primary.crossOrigin === "anonymous";
  makeCurrent(secondary);
  p.pendingSeek = { src, position };
  setSource(secondary, src, own);
  if (secondary.readyState >= 1) {
    try {
      secondary.currentTime = position;
      p.pendingSeek = null;
    } catch {
      // "loadedmetadata" applies the pending seek.
    }
  }
  playQuietly(secondary);
  p.lastMoveAt = Date.now();
  if (contextState === "running") {
    p.untappedStep = p.untappedStep === 0 ? 1 : Math.min(16, p.untappedStep * 4);
    p.untappedBudget = p.untappedStep;
  }
  if (!p.movedWarned) {
    p.movedWarned = true;
    console.warn(
      `useAudioPlayer: the audio graph stopped producing (context state: ${contextState}), so playback moved to an untapped element and the top-bar visualizer will draw a flat line for this sample. Sound is unaffected.`,
    );
  }
}

/** How many plays in a row still go to the untapped element (read by tests and diagnostics). */
export function untappedBudget(): number {
  return p.untappedBudget;
}

// ---- errors and downloads ------------------------------------------------------

const MEDIA_CODES: Record<number, string> = { 2: "network", 3: "decode", 4: "unsupported" };
/**
 * The core's player's own codes, beyond an element's: 5, its sound server is
 * there and stopped answering; 6, the sound's drive stopped answering.
 */
const CORE_CODES: Record<number, string> = { 5: "output_stalled", 6: "drive_stalled" };

export type SourceAnswer = "answered" | "refused";

/**
 * Whether the program's server answers a source at all. WebKit reports a
 * connection it could not make with the same "not supported" as a file it
 * cannot read, so the player asks once itself: any answer (a refusal of the
 * file included) means the file was the matter; a failed connection, or a
 * server that says it is too busy, means it was not.
 */
export async function answerOf(url: string, fetcher: typeof fetch = fetch): Promise<SourceAnswer> {
  const settle = async (r: Response) => {
    try {
      await r.body?.cancel();
    } catch {
      // Only the headers were wanted.
    }
  };
  try {
    const r = await fetcher(url, { cache: "no-store" });
    await settle(r);
    return r.status === 503 || r.status === 429 ? "refused" : "answered";
  } catch {
    // A failed CORS check rejects too: an opaque answer still is an answer.
    try {
      await settle(await fetcher(url, { cache: "no-store", mode: "no-cors" }));
      return "answered";
    } catch {
      return "refused";
    }
  }
}

function onElementError(el: HTMLMediaElement): void {
  const code = el.error?.code ?? 0;
  if (code === 1) return;
  stopWatchdog();
  graph.setPlaybackWanted(false);
  graph.scheduleSuspension();
  const req = p.request;
  const src = el.currentSrc || el.src;
  // Only a core with no output to reach hands the sound over: one whose
  // server stopped answering ends the sound with its sentence, and the next
  // play asks the core again.
  if (code === 2 && isNativeSound(el) && !coreOutputFailed) return playOnThePage(req);
  // Only a source reached over a connection can be refused one; the
  // program's scheme is answered inside the page's own process, and the
  // core's player reads its files itself. Asked before the retries below: a
  // refused connection would refuse them too.
  if (code === 4 && !isNativeSound(el) && /^https?:/.test(src) && req && req.key.kind !== "catalogue" && sameKey(req.key, currentKey()) && !req.probed) {
    req.probed = true;
    const generation = p.generation;
    void answerOf(src).then((answer) => {
      if (p.generation !== generation || p.request !== req || p.current !== el) return;
      if (answer === "answered") return settleError(req, code, el);
      if (!req.reconnected) {
        // Once more, as a producer would press play again.
        req.reconnected = true;
        req.probed = false;
        const ctx = wake();
        const next = loadInto(req.key, ctx, req.wav);
        setState({ status: "loading" });
        startWatchdog(next);
        playQuietly(next);
        return;
      }
      setState({ status: "error", error: "network", errorAt: Date.now() });
    });
    return;
  }
  settleError(req, code, el);
}

/** Hands the sound the core could not get out to the page's own elements, and every sound after it. */
function playOnThePage(req: Request | null): void {
  coreOutputFailed = true;
  for (const e of [p.primary, p.secondary]) if (e?.getAttribute("src")) release(e);
  p.primary = p.secondary = p.current = null;
  graph.levelsFromCore(false);
  if (!req || !sameKey(req.key, currentKey())) return;
  const next = loadInto(req.key, wake(), req.wav);
  setState({ status: "loading" });
  startWatchdog(next);
  playQuietly(next);
}

function settleError(req: Request | null, code: number, el: HTMLMediaElement): void {
  // A format this page cannot play (AIFF in most browsers) is tried once more
  // as the program's WAV copy before anything else is decided. The core's
  // player decodes every format the program reads, so its answer is final.
  if ((code === 3 || code === 4) && !isNativeSound(el) && req && !req.wav && req.key.kind !== "catalogue" && sameKey(req.key, currentKey())) {
    req.wav = true;
    req.probed = false;
    const next = loadInto(req.key, wake(), true);
    setState({ status: "loading" });
    startWatchdog(next);
    playQuietly(next);
    return;
  }
  if (code === 4 && req && req.download && !req.retried && req.key.kind === "sample" && sameKey(req.key, currentKey())) {
    setState({ status: "loading" });
    void download(req, req.key.id);
    return;
  }
  const error = (isNativeSound(el) ? CORE_CODES[code] : undefined) ?? MEDIA_CODES[code] ?? "unknown";
  setState({ status: "error", error, errorAt: Date.now(), stalled: false });
}

/** The error code of a download that did not end "done", checked in this order. */
export function downloadErrorCode(result: FetchResultDto | null): string {
  if (!result) return "fetch_failed";
  if (result.status === "no_access") return "fetch_no_access";
  if (result.outcome === "timed_out") return "fetch_timeout";
  if (result.reason === "no_space") return "fetch_no_space";
  if (result.reason === "not_audio") return "fetch_unsupported";
  return "fetch_failed";
}

async function download(req: Request, sampleId: number): Promise<void> {
  const generation = ++p.generation;
  const alive = () => p.generation === generation && p.request === req;
  let preview: SamplePreviewDto | null = null;
  try {
    preview = await api.samplePreview(sampleId);
  } catch {
    preview = null;
  }
  if (!alive()) return;
  if (preview?.status !== "cloud_only") {
    req.download = false;
    setState({ status: "error", error: "unsupported", errorAt: Date.now() });
    return;
  }
  const startedAt = Date.now();
  setState({ status: "fetching", fetch: { startedAt, totalBytes: preview.size ?? null } });
  let result: FetchResultDto | null = null;
  try {
    result = await api.sampleFetch(sampleId, (msg) => {
      if (!alive() || p.state.status !== "fetching") return;
      setState({ fetch: { startedAt, totalBytes: msg.total_bytes ?? p.state.fetch?.totalBytes ?? null } });
    });
  } catch {
    result = null;
  }
  if (!alive()) return;
  if (result?.outcome === "done") {
    req.retried = true;
    // The file is here now: its own format gets its chance before the WAV copy.
    req.wav = false;
    const ctx = wake();
    const el = loadInto(req.key, ctx);
    setState({ status: "loading", error: null, currentTime: 0, duration: 0, fetch: null, fetchedId: sampleId });
    startWatchdog(el);
    playQuietly(el);
  } else if (result?.outcome === "cancelled") {
    p.request = null;
    setState({ status: "idle", fetch: null });
    setPlaying(null);
  } else {
    setState({ status: "error", error: downloadErrorCode(result), errorAt: Date.now(), fetch: null });
  }
}

function cancelDownload(): void {
  p.generation++;
  api.sampleFetchCancel().catch(() => {});
}

// ---- the functions pages call ---------------------------------------------------

function play(key: PlaybackKey, options?: PlayOptions): void {
  if (p.state.status === "fetching") {
    if (sameKey(key, currentKey())) return;
    cancelDownload();
  } else p.generation++;
  const ctx = wake();
  const el = p.current;
  if (!sameKey(key, currentKey()) || !el || el.error || p.state.status === "error") {
    const next = loadInto(key, ctx);
    p.catalogueUrl = key.kind === "catalogue" ? key.src : "";
    p.request = { key, download: key.kind === "sample" && options?.download === true, retried: false, wav: false, reconnected: false, probed: false };
    setState({ status: "loading", error: null, stalled: false, currentTime: 0, duration: 0, fetch: null, fetchedId: null });
    setPlaying(key);
    startWatchdog(next);
    playQuietly(next);
    return;
  }
  setState({ status: "loading", error: null, stalled: false });
  startWatchdog(el);
  playQuietly(el);
}

function toggle(key: PlaybackKey, options?: PlayOptions): void {
  const isCurrent = sameKey(key, currentKey());
  if (isCurrent && p.state.status === "fetching") return stopPlayback();
  if (isCurrent && p.current && !p.current.paused && p.state.status !== "error") return pausePlayback();
  play(key, options);
}

export const playSample = (sampleId: number, options?: PlayOptions) => play({ kind: "sample", id: sampleId }, options);
export const playCatalogue = (key: string, url: string) => play({ kind: "catalogue", id: key, src: url });
export const toggleSample = (sampleId: number, options?: PlayOptions) => toggle({ kind: "sample", id: sampleId }, options);
/** Bounces never download: their callers check the file first. */
export const toggleBounce = (bounceId: number) => toggle({ kind: "bounce", id: bounceId });

export function pausePlayback(): void {
  stopWatchdog();
  // The playback-wanted flag stays set, so a paused player keeps the context awake.
  p.current?.pause();
}

export function stopPlayback(): void {
  if (p.state.status === "fetching") cancelDownload();
  else p.generation++;
  p.request = null;
  stopWatchdog();
  for (const el of [p.primary, p.secondary]) if (el) release(el);
  p.pendingSeek = null;
  graph.setPlaybackWanted(false);
  graph.scheduleSuspension();
  p.state = INITIAL_PLAYBACK;
  for (const fn of [...p.subscribers]) fn();
  setPlaying(null);
}

export function seekPlayback(seconds: number): void {
  if (!p.current) return;
  p.current.currentTime = seconds;
  setState({ currentTime: seconds });
}
