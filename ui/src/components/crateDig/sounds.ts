// The Crate Dig sound player: its own audio context, a master gain, the five
// short sounds and the cinematic's soundtrack. Sounds are scheduled ahead on
// the audio clock, never fired from animation frames. One per page life.

import { DEFAULT_MIX, readMix, soundtrackStart, SOUNDTRACK_FADE_IN, type Mix, type PlannedSound, type SoundName } from "./motion";

export const SOUND_NAMES: SoundName[] = ["tick", "land", "land-under", "open", "spin"];
export const SOUNDTRACK_URL = "/assets/cinema-sfx-B_hFcCbZ.m4a";
const LATE_MS = 10;
const LATE_LANDING_MS = 300;
const SOUNDTRACK_STOP = 0.15;

/** What the player needs of the page, replaceable in tests. */
export interface SoundDeps {
  createContext: () => AudioContext | null;
  fetchBytes: (url: string) => Promise<ArrayBuffer>;
  now: () => number;
}

const browserDeps: SoundDeps = {
  createContext: () => {
    const Ctor = typeof window !== "undefined" ? window.AudioContext : undefined;
    if (!Ctor) return null;
    try {
      return new Ctor({ latencyHint: "interactive" });
    } catch {
      return null;
    }
  },
  fetchBytes: async (url) => {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${url}: ${r.status}`);
    return r.arrayBuffer();
  },
  now: () => performance.now(),
};

interface Pending {
  source: AudioBufferSourceNode;
  when: number;
}

export class CrateDigSounds {
  private ctx: AudioContext | null = null;
  private master: GainNode | null = null;
  private mix: Mix = DEFAULT_MIX;
  private buffers = new Map<SoundName, AudioBuffer>();
  private loading: Promise<void> | null = null;
  private loaded = false;
  private waiting: { plan: PlannedSound[]; runStart: number } | null = null;
  private pending: Pending[] = [];
  private playing = 0;
  private on = true;
  private track: { source: AudioBufferSourceNode; gain: GainNode } | null = null;
  private trackBuffer: Promise<AudioBuffer | null> | null = null;
  /** The page moment (ms) at which the running show began; null when none runs. */
  private showStart: number | null = null;
  private trackToken = 0;

  constructor(private deps: SoundDeps = browserDeps) {}

  get enabled(): boolean {
    return this.on;
  }

  /** Creates the context on first call, resumes it and starts loading the sounds. */
  wake(): void {
    if (!this.ctx) {
      this.ctx = this.deps.createContext();
      if (!this.ctx) return;
      this.master = this.ctx.createGain();
      this.master.gain.value = this.on ? this.mix.master : 0;
      this.master.connect(this.ctx.destination);
    }
    if (this.ctx.state === "suspended") void this.ctx.resume().catch(() => {});
    this.load();
  }

  private load(): Promise<void> {
    if (this.loading) return this.loading;
    const ctx = this.ctx;
    if (!ctx) return Promise.resolve();
    this.loading = (async () => {
      try {
        const text = new TextDecoder().decode(await this.deps.fetchBytes("/sounds/crate-dig/mix.json"));
        this.mix = readMix(JSON.parse(text));
      } catch {
        this.mix = DEFAULT_MIX;
      }
      if (this.master) this.master.gain.value = this.on ? this.mix.master : 0;
      await Promise.all(
        SOUND_NAMES.map(async (name) => {
          try {
            const bytes = await this.deps.fetchBytes(`/sounds/crate-dig/${name}.wav`);
            this.buffers.set(name, await ctx.decodeAudioData(bytes));
          } catch {
            // A sound that cannot be read is left out.
          }
        }),
      );
      this.loaded = true;
      if (this.waiting) {
        const w = this.waiting;
        this.waiting = null;
        this.schedule(w.plan, w.runStart);
      }
    })();
    return this.loading;
  }

  /** The mix in use: the file's values once read, else the defaults. */
  get mixing(): Mix {
    return this.mix;
  }

  /** The audio clock's time for a page moment (ms, the clock of `performance.now`). */
  private audioTime(pageMs: number): number {
    const ctx = this.ctx!;
    const ts = typeof ctx.getOutputTimestamp === "function" ? ctx.getOutputTimestamp() : null;
    if (ts && typeof ts.contextTime === "number" && typeof ts.performanceTime === "number" && ts.performanceTime > 0) {
      return ts.contextTime + (pageMs - ts.performanceTime) / 1000;
    }
    const latency = ctx.outputLatency || ctx.baseLatency || 0;
    return ctx.currentTime - latency + (pageMs - this.deps.now()) / 1000;
  }

  /** Schedules a run's plan (a new plan replaces what has not started yet). */
  schedule(plan: PlannedSound[], runStart: number): void {
    this.cancel();
    if (!this.on || !this.ctx) return;
    if (!this.loaded) {
      this.waiting = { plan, runStart };
      return;
    }
    for (const s of plan) this.play(s.name, runStart + s.at, s.gain, s.rate);
  }

  /** Plays a sound now (the landing pair after a skip, the open chime). */
  playNow(name: SoundName, gain?: number): void {
    if (!this.on || !this.ctx || !this.loaded) return;
    const g = gain ?? (name === "land-under" ? this.mix.gain.land_under : this.mix.gain[name as keyof Mix["gain"]]);
    this.play(name, this.deps.now(), g, 1);
  }

  playLanding(): void {
    this.cancel();
    this.playNow("land");
    this.playNow("land-under");
  }

  private play(name: SoundName, pageMs: number, gain: number, rate: number): void {
    const ctx = this.ctx;
    const buffer = this.buffers.get(name);
    if (!ctx || !buffer || !this.master) return;
    let when = this.audioTime(pageMs);
    const late = (ctx.currentTime - when) * 1000;
    const allowed = name === "land" || name === "land-under" ? LATE_LANDING_MS : LATE_MS;
    if (late > allowed) return;
    when = Math.max(when, ctx.currentTime);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.playbackRate.value = rate;
    const g = ctx.createGain();
    g.gain.value = gain;
    source.connect(g).connect(this.master);
    const entry = { source, when };
    this.pending.push(entry);
    this.playing++;
    source.onended = () => {
      this.playing--;
      this.pending = this.pending.filter((p) => p !== entry);
      this.maybeSuspend();
    };
    source.start(when);
  }

  /** Stops every sound that has not started yet. */
  cancel(): void {
    this.waiting = null;
    const ctx = this.ctx;
    if (!ctx) return;
    const keep: Pending[] = [];
    for (const p of this.pending) {
      if (p.when > ctx.currentTime) {
        try {
          p.source.stop();
        } catch {
          // Already stopped.
        }
      } else keep.push(p);
    }
    this.pending = keep;
  }

  /** Sounds on or off: off silences the master at once and drops what is pending. */
  setEnabled(on: boolean): void {
    if (this.on === on) return;
    this.on = on;
    if (this.master && this.ctx) {
      this.master.gain.cancelScheduledValues(this.ctx.currentTime);
      this.master.gain.value = on ? this.mix.master : 0;
    }
    if (!on) {
      this.cancel();
      // The show goes on without its sound; turning sounds on again picks it up.
      this.trackToken++;
      this.stopSoundtrack(false);
    } else if (this.showStart !== null) {
      this.wake();
      void this.startSoundtrack(this.showStart);
    }
  }

  /** The dig closed: nothing pending, and the context sleeps once nothing plays. */
  rest(): void {
    this.cancel();
    this.stopSoundtrack();
    this.showStart = null;
    this.maybeSuspend();
  }

  private maybeSuspend(): void {
    if (this.ctx && this.playing <= 0 && !this.track && this.showStart === null && this.ctx.state === "running") void this.ctx.suspend().catch(() => {});
  }

  // ---- The soundtrack ----

  private soundtrack(): Promise<AudioBuffer | null> {
    const ctx = this.ctx;
    if (!ctx) return Promise.resolve(null);
    this.trackBuffer ??= this.deps
      .fetchBytes(SOUNDTRACK_URL)
      .then((bytes) => ctx.decodeAudioData(bytes))
      .catch(() => null);
    return this.trackBuffer;
  }

  /** Starts the soundtrack for a show that began at the page moment `showStartMs`. */
  async startSoundtrack(showStartMs: number): Promise<void> {
    this.showStart = showStartMs;
    if (!this.on) return;
    this.wake();
    const token = ++this.trackToken;
    const buffer = await this.soundtrack();
    const ctx = this.ctx;
    if (!buffer || !ctx || token !== this.trackToken || !this.on || this.showStart !== showStartMs) return;
    this.stopSoundtrack(false);
    const at = soundtrackStart(this.audioTime(showStartMs), ctx.currentTime, buffer.duration);
    if (!at) return;
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const gain = ctx.createGain();
    if (at.fadeIn) {
      gain.gain.setValueAtTime(0, at.when);
      gain.gain.linearRampToValueAtTime(1, at.when + SOUNDTRACK_FADE_IN);
    } else gain.gain.value = 1;
    // Straight to the output at full gain: the soundtrack is mixed already.
    source.connect(gain).connect(ctx.destination);
    const track = { source, gain };
    this.track = track;
    source.onended = () => {
      if (this.track === track) this.track = null;
      this.maybeSuspend();
    };
    source.start(at.when, at.offset);
  }

  /** Fades the soundtrack out over 0.15 s; `forget` also ends the show's claim on it. */
  stopSoundtrack(forget = true): void {
    if (forget) {
      this.trackToken++;
      this.showStart = null;
    }
    const t = this.track;
    const ctx = this.ctx;
    this.track = null;
    if (!t || !ctx) return;
    const now = ctx.currentTime;
    t.gain.gain.cancelScheduledValues(now);
    t.gain.gain.setValueAtTime(t.gain.gain.value, now);
    t.gain.gain.linearRampToValueAtTime(0, now + SOUNDTRACK_STOP);
    try {
      t.source.stop(now + SOUNDTRACK_STOP);
    } catch {
      // Already stopped.
    }
  }

  /** The running show's start moment (ms), while one runs. */
  get show(): number | null {
    return this.showStart;
  }
}

/** The page's one player. */
export const crateDigSounds = new CrateDigSounds();
