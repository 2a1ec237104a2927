// A stand-in for an audio element whose sound the core plays. In the window
// on WebKit's Linux port the page's own media player (GStreamer inside the
// page's process) now and then takes the whole page down with it, so there
// the core decodes and plays the previews itself. This class gives the
// player the few members and events of an audio element it uses and turns
// them into the core's preview commands; the core's "quorvelle:preview"
// events come back as the element's state and events.
//
// A play is named by an id the page chooses: a new one for each start, so an
// event or a command of an old play is told apart from the current one's.

import { api } from "../core/api";
import type { PreviewEventDto } from "../core/dto";
import { fileSrcKey, listen, transport, type Transport, type Unlisten } from "../core/shell";
import type { Levels, MeasuredSound } from "./audioGraph";

export const PREVIEW_EVENT = "quorvelle:preview";

/** A play whose `time` events stopped this long ago is no longer heard. */
const LEVELS_FRESH_MS = 250;
const SILENT: Levels = { low: 0, mid: 0, high: 0, level: 0 };
/** The media-error code of a source the core cannot open or read. */
const UNREADABLE = 4;

// ---- the page's side of the core's player ----------------------------------------

/**
 * Play ids go on rising across loads of the page: after a reload, an event of
 * the last page's play still on its way is older than every play of this one.
 */
const firstPlay = () => Date.now() * 1000;

const core = {
  lastPlay: firstPlay(),
  /** The play the core plays now, as far as the page knows. */
  current: null as number | null,
  /** Plays whose events are wanted, by id. */
  live: new Map<number, NativeSound>(),
  stopDue: false,
  listeningOn: null as Transport | null,
  unlisten: null as Promise<Unlisten> | null,
};

function deliver(e: PreviewEventDto): void {
  core.live.get(e.play)?.onCoreEvent(e);
}

/** One listener for the core's preview events, on the transport in use. */
function ensureListening(): void {
  const t = transport();
  if (core.listeningOn === t) return;
  void core.unlisten?.then((off) => off()).catch(() => {});
  core.listeningOn = t;
  core.unlisten = listen<PreviewEventDto>(PREVIEW_EVENT, deliver);
  core.unlisten.catch(() => {});
}

/**
 * Stops the core's play, unless a new play starts first in the same task:
 * starting one ends the old one anyway, and a stop the core handled after
 * the next start (nothing promises it handles two commands in the order they
 * left) would silence the sound just asked for.
 */
function stopSoon(): void {
  core.stopDue = true;
  queueMicrotask(() => {
    if (!core.stopDue) return;
    core.stopDue = false;
    api.previewStop().catch(() => {});
  });
}

/** Forgets every play (tests start each case from a new page). */
export function resetNativeSoundsForTests(): void {
  void core.unlisten?.then((off) => off()).catch(() => {});
  core.lastPlay = 0;
  core.current = null;
  core.live.clear();
  core.stopDue = false;
  core.listeningOn = null;
  core.unlisten = null;
}

function sourceOf(url: string): ReturnType<typeof fileSrcKey> {
  try {
    return fileSrcKey(url);
  } catch {
    return null; // No transport: no core to play it either.
  }
}

// ---- the element ------------------------------------------------------------------

type ElementPart =
  | "src"
  | "currentSrc"
  | "paused"
  | "ended"
  | "duration"
  | "currentTime"
  | "readyState"
  | "crossOrigin"
  | "preload"
  | "play"
  | "pause"
  | "load"
  | "getAttribute"
  | "removeAttribute";

export class NativeSound extends EventTarget implements Pick<HTMLAudioElement, ElementPart>, MeasuredSound {
  preload: HTMLMediaElement["preload"] = "auto";
  crossOrigin: string | null = null;
  #src = "";
  #currentSrc = "";
  #paused = true;
  #ended = false;
  #duration = NaN;
  #time = 0;
  #readyState = 0;
  #error: { readonly code: number } | null = null;
  /** The play this element started and the core still plays for it. */
  #play: number | null = null;
  #levels: Levels = SILENT;
  #levelsAt = -Infinity;

  get src(): string {
    return this.#src;
  }

  set src(url: string) {
    this.#src = url;
    this.load();
  }

  get currentSrc(): string {
    return this.#currentSrc;
  }

  get paused(): boolean {
    return this.#paused;
  }

  get ended(): boolean {
    return this.#ended;
  }

  get duration(): number {
    return this.#duration;
  }

  get readyState(): number {
    return this.#readyState;
  }

  get error(): { readonly code: number } | null {
    return this.#error;
  }

  get currentTime(): number {
    return this.#time;
  }

  /** Before a play starts, where it will start; during one, a seek. */
  set currentTime(seconds: number) {
    const position = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
    this.#time = position;
    const play = this.#play;
    if (play !== null) this.#send(play, api.previewSeek(play, position));
  }

  getAttribute(name: string): string | null {
    return name === "src" && this.#src ? this.#src : null;
  }

  removeAttribute(name: string): void {
    if (name === "src") this.#src = "";
    else if (name === "crossorigin") this.crossOrigin = null;
  }

  /** Lets go of the current play and makes ready for the source set now, as an element's load does. */
  load(): void {
    this.#detach();
    this.#currentSrc = this.#src;
    this.#paused = true;
    this.#ended = false;
    this.#duration = NaN;
    this.#time = 0;
    this.#readyState = 0;
    this.#error = null;
  }

  play(): Promise<void> {
    if (!this.#paused) return Promise.resolve();
    if (!this.#src) return Promise.reject(new DOMException("The element has no source.", "NotSupportedError"));
    const play = this.#play;
    this.#paused = false;
    if (play !== null) {
      this.#send(play, api.previewResume(play));
      this.dispatchEvent(new Event("play"));
      return Promise.resolve();
    }
    const src = this.#src;
    this.#currentSrc = src;
    this.#error = null;
    if (this.#ended) {
      this.#ended = false;
      this.#time = 0;
    }
    this.dispatchEvent(new Event("play"));
    const source = sourceOf(src);
    if (!source) {
      // Not an address of the program's files: nothing the core could play.
      // Told later, as an element tells of a source it cannot use.
      queueMicrotask(() => {
        if (this.#play === null && !this.#paused && this.#error === null && this.#currentSrc === src) this.#fail(UNREADABLE);
      });
      return Promise.resolve();
    }
    ensureListening();
    const id = ++core.lastPlay;
    this.#play = id;
    core.live.set(id, this);
    core.current = id;
    core.stopDue = false;
    this.#send(id, api.previewPlay(id, source.scheme, source.key, this.#time));
    return Promise.resolve();
  }

  pause(): void {
    if (this.#paused) return;
    this.#paused = true;
    const play = this.#play;
    if (play !== null) this.#send(play, api.previewPause(play));
    this.dispatchEvent(new Event("pause"));
  }

  measuredLevels(now = Date.now()): Levels {
    if (this.#play === null || this.#paused || now - this.#levelsAt > LEVELS_FRESH_MS) return SILENT;
    return this.#levels;
  }

  /** An event of this element's play, from the core. */
  onCoreEvent(e: PreviewEventDto): void {
    if (e.play !== this.#play) return;
    switch (e.kind) {
      case "loaded":
        this.#time = e.time;
        this.#readyState = Math.max(this.#readyState, 1);
        this.#setDuration(e.duration);
        this.dispatchEvent(new Event("loadedmetadata"));
        return;
      case "playing":
        this.#readyState = 4;
        this.dispatchEvent(new Event("playing"));
        return;
      case "time":
        this.#readyState = 4;
        this.#time = e.time;
        this.#setDuration(e.duration);
        if (!this.#paused) {
          this.#levels = { low: e.low, mid: e.mid, high: e.high, level: Math.max(e.low, e.mid, e.high) };
          this.#levelsAt = Date.now();
        }
        this.dispatchEvent(new Event("timeupdate"));
        return;
      case "paused":
        // The answer to a pause of the page's, which may have resumed since:
        // whether the element is paused stays the page's to say.
        this.#time = e.time;
        this.#levelsAt = -Infinity;
        this.dispatchEvent(new Event("timeupdate"));
        return;
      case "ended":
        this.#setDuration(e.duration);
        this.#time = e.duration > 0 ? e.duration : e.time;
        this.#forget();
        this.#ended = true;
        this.dispatchEvent(new Event("timeupdate"));
        if (!this.#paused) {
          this.#paused = true;
          this.dispatchEvent(new Event("pause"));
        }
        this.dispatchEvent(new Event("ended"));
        return;
      case "error":
        this.#fail(e.error > 0 ? e.error : UNREADABLE);
        return;
      case "stalled":
        // Its drive keeps the sound waiting; it goes on once the drive answers.
        this.dispatchEvent(new Event("stalled"));
        return;
    }
  }

  /** A duration the core knows; its 0 ("not known") never forgets one it told before. */
  #setDuration(seconds: number): void {
    if (!(seconds > 0) || seconds === this.#duration) return;
    this.#duration = seconds;
    this.dispatchEvent(new Event("durationchange"));
  }

  /** A command for a play that the core refused ends that play as unreadable, and its sound with it. */
  #send(play: number, reply: Promise<unknown>): void {
    reply.catch(() => {
      if (this.#play !== play) return;
      this.#detach();
      this.#fail(UNREADABLE);
    });
  }

  #fail(code: number): void {
    this.#forget();
    this.#paused = true;
    this.#error = { code };
    this.dispatchEvent(new Event("error"));
  }

  /** Stops wanting the play's events; the core has nothing more of it to play. */
  #forget(): void {
    const play = this.#play;
    if (play === null) return;
    core.live.delete(play);
    if (core.current === play) core.current = null;
    this.#play = null;
    this.#levelsAt = -Infinity;
  }

  /** Lets go of the play; the core stops only when it plays this element's play still. */
  #detach(): void {
    const play = this.#play;
    if (play === null) return;
    const owned = core.current === play;
    this.#forget();
    if (owned) stopSoon();
  }
}

/** Whether an element of the player is the core's player. */
export function isNativeSound(el: unknown): el is NativeSound {
  return el instanceof NativeSound;
}
