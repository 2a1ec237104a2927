import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../core/api";
import type { FetchResultDto, PreviewEventDto, SamplePreviewDto } from "../core/dto";
import { fileSrc, setTransport, type Transport } from "../core/shell";
import { useUiStore } from "../state/ui";
import {
  getPlaybackState,
  nativePlayback,
  playCatalogue,
  playSample,
  resetPlayerForTests,
  seekPlayback,
  stopPlayback,
  subscribePlayback,
  toggleBounce,
  toggleSample,
} from "./AudioPlayer";
import { getAvailability, readLevels, resetAudioGraphForTests, subscribeAvailability } from "./audioGraph";
import { useAudioAnalyser } from "./hooks";
import { NativeSound, PREVIEW_EVENT, resetNativeSoundsForTests } from "./nativeSound";
import { describePlaybackFailure, DRIVE_NOT_ANSWERING, OUTPUT_NOT_ANSWERING } from "./failure";

const LINUX_WEBKIT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";
const MAC_WEBKIT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const CHROMIUM = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/131.0 Safari/537.36";

interface Sent {
  command: string;
  args: Record<string, unknown>;
}

type CoreEvent = Partial<PreviewEventDto> & Pick<PreviewEventDto, "play" | "kind">;

/** The window's transport with a core that records commands, refuses the ones it is told to and sends preview events. */
function fakeCore(name: Transport["name"] = "bridge") {
  const sent: Sent[] = [];
  const refuse = new Set<string>();
  const handlers = new Set<(payload: unknown) => void>();
  const t: Transport = {
    name,
    async invoke(command, args) {
      sent.push({ command, args });
      if (refuse.has(command)) throw { kind: "refused", message: "No." };
      return null;
    },
    async listen(event, handler) {
      if (event === PREVIEW_EVENT) handlers.add(handler);
      return () => handlers.delete(handler);
    },
    fileSrc: (scheme, key) =>
      scheme === "quorvelle-audio" ? `http://127.0.0.1:41234/audio/${encodeURIComponent(key)}?t=0f3a` : `${scheme}://localhost/${encodeURIComponent(key)}`,
    openDialog: async () => null,
    onDragDrop: async () => () => {},
  };
  const emit = (e: CoreEvent) => {
    const payload: PreviewEventDto = { time: 0, duration: 0, error: 0, low: 0, mid: 0, high: 0, ...e };
    for (const h of [...handlers]) h(payload);
  };
  const commands = () => sent.map((s) => s.command);
  /** The id of the last play the page started. */
  const lastPlay = () => Number(sent.filter((s) => s.command === "preview_play").at(-1)?.args.play);
  /** A play as the core plays it: loaded, playing, a few times heard, ended. */
  const playThrough = (play: number, duration = 1.5) => {
    emit({ play, kind: "loaded", duration });
    emit({ play, kind: "playing", duration });
    for (const time of [0.5, 1]) emit({ play, kind: "time", time, duration, low: 0.1, mid: 0.3, high: 0.2 });
    emit({ play, kind: "ended", time: duration, duration });
  };
  setTransport(t);
  return { t, sent, refuse, emit, commands, lastPlay, playThrough };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

/** Every event an element fires, in order. */
function eventsOf(el: EventTarget): string[] {
  const seen: string[] = [];
  for (const type of ["loadedmetadata", "durationchange", "timeupdate", "play", "playing", "pause", "ended", "error"])
    el.addEventListener(type, () => seen.push(type));
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(LINUX_WEBKIT);
  resetNativeSoundsForTests();
  resetAudioGraphForTests();
  resetPlayerForTests();
  useUiStore.getState().setPlaying(null);
});

afterEach(async () => {
  stopPlayback();
  // The core's stop leaves at the end of the task, through this case's core.
  await flush();
  setTransport(null);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the core's player as an audio element", () => {
  it.each([
    ["a sample", "quorvelle-audio", "123", ""],
    ["a bounce", "quorvelle-audio", "b/45", ""],
    ["a sample's WAV copy", "quorvelle-audio", "9", "&as=wav"],
    ["a Collections preview", "quorvelle-catalogue", "chain 7 preview.ogg", ""],
  ] as const)("plays %s from the place set before the play", (_, scheme, key, suffix) => {
    const core = fakeCore();
    const el = new NativeSound();
    el.src = fileSrc(scheme, key) + suffix;
    el.currentTime = 2.5;
    void el.play();
    expect(core.sent).toEqual([{ command: "preview_play", args: { play: core.lastPlay(), scheme, key, position: 2.5 } }]);
    expect(el.paused).toBe(false);
  });

  it("follows its play through pause, resume, a seek and the end, firing an element's events", () => {
    const core = fakeCore();
    const el = new NativeSound();
    const seen = eventsOf(el);
    el.src = fileSrc("quorvelle-audio", "1");
    void el.play();
    const play = core.lastPlay();
    expect(el.readyState).toBe(0);
    core.emit({ play, kind: "loaded", duration: 4 });
    expect([el.duration, el.readyState]).toEqual([4, 1]);
    core.emit({ play, kind: "playing", duration: 4 });
    core.emit({ play, kind: "time", time: 0.5, duration: 4 });
    expect([el.currentTime, el.readyState]).toEqual([0.5, 4]);
    el.pause();
    // The core's word that it paused fires no second "pause".
    core.emit({ play, kind: "paused", time: 0.6, duration: 4 });
    expect([el.paused, el.currentTime]).toEqual([true, 0.6]);
    void el.play();
    // Resumed before the core's answer to a second pause came: still playing.
    el.pause();
    void el.play();
    core.emit({ play, kind: "paused", time: 0.6, duration: 4 });
    expect(el.paused).toBe(false);
    el.currentTime = 3;
    core.emit({ play, kind: "time", time: 3, duration: 4 });
    core.emit({ play, kind: "ended", time: 4, duration: 4 });
    expect([el.ended, el.paused, el.currentTime]).toEqual([true, true, 4]);
    expect(core.sent.map((s) => [s.command, s.args])).toEqual([
      ["preview_play", { play, scheme: "quorvelle-audio", key: "1", position: 0 }],
      ["preview_pause", { play }],
      ["preview_resume", { play }],
      ["preview_pause", { play }],
      ["preview_resume", { play }],
      ["preview_seek", { play, position: 3 }],
    ]);
    expect(seen).toEqual([
      "play",
      "durationchange",
      "loadedmetadata",
      "playing",
      "timeupdate",
      "pause",
      "timeupdate",
      "play",
      "pause",
      "play",
      "timeupdate",
      "timeupdate",
      "timeupdate",
      "pause",
      "ended",
    ]);
    // Played again after its end: a new play from the start.
    void el.play();
    expect(core.sent.at(-1)).toEqual({ command: "preview_play", args: { play: play + 1, scheme: "quorvelle-audio", key: "1", position: 0 } });
  });

  it("ignores the events of plays it does not play now", () => {
    const core = fakeCore();
    const [a, b] = [new NativeSound(), new NativeSound()];
    a.src = fileSrc("quorvelle-audio", "1");
    void a.play();
    const old = core.lastPlay();
    a.src = fileSrc("quorvelle-audio", "2");
    void a.play();
    b.src = fileSrc("quorvelle-audio", "3");
    const seenA = eventsOf(a);
    const seenB = eventsOf(b);
    core.emit({ play: old, kind: "loaded", duration: 9 });
    core.emit({ play: old, kind: "error", error: 3 });
    core.emit({ play: core.lastPlay() + 1, kind: "time", time: 5 });
    expect(seenA).toEqual([]);
    expect(seenB).toEqual([]);
    expect([a.duration, a.error, a.paused]).toEqual([NaN, null, false]);
    core.emit({ play: core.lastPlay(), kind: "loaded", duration: 2 });
    expect(a.duration).toBe(2);
  });

  it("a released source stops the core only when its play is the core's", async () => {
    const core = fakeCore();
    const [a, b] = [new NativeSound(), new NativeSound()];
    const release = (el: NativeSound) => {
      el.removeAttribute("src");
      el.load();
    };
    a.src = fileSrc("quorvelle-audio", "1");
    void a.play();
    b.src = fileSrc("quorvelle-audio", "2");
    void b.play();
    release(a);
    await flush();
    expect(core.commands()).not.toContain("preview_stop");
    release(b);
    await flush();
    expect(core.commands().filter((c) => c === "preview_stop")).toHaveLength(1);
    // Let go of just before the next play starts: that start ends it, and a
    // stop sent after it could silence the new sound.
    a.src = fileSrc("quorvelle-audio", "3");
    void a.play();
    release(a);
    b.src = fileSrc("quorvelle-audio", "4");
    void b.play();
    await flush();
    expect(core.commands().filter((c) => c === "preview_stop")).toHaveLength(1);
    expect(core.commands().at(-1)).toBe("preview_play");
  });

  it.each([
    ["the start", "preview_play", () => {}],
    ["a resume", "preview_resume", (el: NativeSound) => (el.pause(), void el.play())],
    ["a seek", "preview_seek", (el: NativeSound) => void (el.currentTime = 1)],
    ["a pause", "preview_pause", (el: NativeSound) => el.pause()],
  ])("the core's refusal of %s is an unreadable file", async (_, command, then) => {
    const core = fakeCore();
    core.refuse.add(command);
    const el = new NativeSound();
    const seen = eventsOf(el);
    el.src = fileSrc("quorvelle-audio", "1");
    void el.play();
    then(el);
    await flush();
    expect(el.error?.code).toBe(4);
    expect(el.paused).toBe(true);
    expect(seen.filter((e) => e === "error")).toHaveLength(1);
    // Whatever the core still plays of it is stopped.
    await flush();
    expect(core.commands().at(-1)).toBe("preview_stop");
    // The play is over: its late events change nothing.
    core.emit({ play: core.lastPlay(), kind: "time", time: 1 });
    expect(seen.at(-1)).toBe("error");
  });

  it("tells of a file that broke off, and of an address the core cannot play, as an element would", async () => {
    const core = fakeCore();
    const el = new NativeSound();
    el.src = fileSrc("quorvelle-audio", "1");
    void el.play();
    core.emit({ play: core.lastPlay(), kind: "error", error: 3 });
    expect(el.error?.code).toBe(3);
    const other = new NativeSound();
    other.src = "https://example.com/preview.ogg";
    void other.play();
    expect(other.error).toBeNull();
    await flush();
    expect(other.error?.code).toBe(4);
    expect(core.commands()).toEqual(["preview_play"]);
  });
});

describe("the player on the core's player", () => {
  const preview = (status: SamplePreviewDto["status"]): SamplePreviewDto => ({
    sample_id: 1,
    file_name: "kick.aif",
    extension: "aif",
    size: 2_000_000,
    duration_seconds: 1,
    status,
  });

  it.each([
    ["the window on WebKit's Linux port", "bridge", LINUX_WEBKIT, "", true],
    ["the element path asked for", "bridge", LINUX_WEBKIT, "?player=element", false],
    ["the tapped path forced", "bridge", LINUX_WEBKIT, "?tap=force", false],
    ["the window on macOS", "bridge", MAC_WEBKIT, "", false],
    ["serve mode in WebKit", "serve", LINUX_WEBKIT, "", false],
    ["serve mode in Chromium", "serve", CHROMIUM, "", false],
  ] as const)("%s: the core plays: %s", (_, name, ua, search, want) => {
    const core = fakeCore(name);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    history.replaceState(null, "", `/${search}`);
    try {
      expect(nativePlayback()).toBe(want);
      playSample(1);
      expect(core.commands().includes("preview_play")).toBe(want);
    } finally {
      history.replaceState(null, "", "/");
    }
  });

  it("walks several sounds: each plays to its end, the next starts, and a switch mid-play leaves the old play behind", async () => {
    const core = fakeCore();
    const statuses: string[] = [];
    subscribePlayback(() => statuses.push(getPlaybackState().status));
    const starts: [string, string][] = [];
    const step = (start: () => void) => {
      start();
      const play = core.sent.at(-1)!;
      expect(play.command).toBe("preview_play");
      starts.push([String(play.args.scheme), String(play.args.key)]);
      return Number(play.args.play);
    };
    for (const start of [() => playSample(1), () => toggleBounce(5), () => playCatalogue("c1", fileSrc("quorvelle-catalogue", "c1.ogg"))]) {
      const play = step(start);
      core.playThrough(play);
      expect(getPlaybackState()).toMatchObject({ status: "idle", currentTime: 0 });
      expect(useUiStore.getState()).toMatchObject({ playingSampleId: null, playingBounceId: null, playingCatalogueId: null });
    }
    const old = step(() => playSample(2));
    core.emit({ play: old, kind: "loaded", duration: 3 });
    core.emit({ play: old, kind: "time", time: 1, duration: 3 });
    const next = step(() => playSample(3));
    core.emit({ play: old, kind: "ended", time: 3, duration: 3 });
    core.emit({ play: next, kind: "loaded", duration: 2 });
    expect(getPlaybackState()).toMatchObject({ status: "playing", duration: 2 });
    expect(useUiStore.getState().playingSampleId).toBe(3);
    await flush();
    expect(starts).toEqual([
      ["quorvelle-audio", "1"],
      ["quorvelle-audio", "b/5"],
      ["quorvelle-catalogue", "c1.ogg"],
      ["quorvelle-audio", "2"],
      ["quorvelle-audio", "3"],
    ]);
    // One sound after another needs no stop, nor a pause of the one before:
    // each start ends what played.
    expect(core.commands().filter((c) => c === "preview_stop" || c === "preview_pause")).toEqual([]);
    expect(statuses).toContain("playing");
  });

  it("pauses, resumes and seeks the core's play, and a stop stops it", async () => {
    const core = fakeCore();
    playSample(4);
    const play = core.lastPlay();
    core.emit({ play, kind: "loaded", duration: 3 });
    core.emit({ play, kind: "time", time: 1, duration: 3 });
    toggleSample(4);
    expect(getPlaybackState().status).toBe("paused");
    toggleSample(4);
    expect(getPlaybackState().status).toBe("playing");
    seekPlayback(2);
    core.emit({ play, kind: "time", time: 2, duration: 3 });
    expect(getPlaybackState().currentTime).toBe(2);
    stopPlayback();
    await flush();
    expect(core.sent.slice(1).map((s) => [s.command, s.args])).toEqual([
      ["preview_pause", { play }],
      ["preview_resume", { play }],
      ["preview_seek", { play, position: 2 }],
      // The stop alone: a pause first would be one more command for the core to work through.
      ["preview_stop", {}],
    ]);
    core.emit({ play, kind: "time", time: 2.5, duration: 3 });
    expect(getPlaybackState()).toMatchObject({ status: "idle", currentTime: 0 });
  });

  it("an online-only sample the core cannot open is downloaded, then played by the core", async () => {
    const core = fakeCore();
    const asked = vi.fn();
    vi.stubGlobal("fetch", asked);
    vi.spyOn(api, "samplePreview").mockResolvedValue(preview("cloud_only"));
    vi.spyOn(api, "sampleFetch").mockResolvedValue({ outcome: "done", status: "ready", reason: null } satisfies FetchResultDto);
    playSample(7, { download: true });
    core.emit({ play: core.lastPlay(), kind: "error", error: 4 });
    await flush();
    await flush();
    const plays = core.sent.filter((s) => s.command === "preview_play");
    expect(plays.map((s) => s.args.key)).toEqual(["7", "7"]);
    expect(getPlaybackState()).toMatchObject({ status: "playing", fetchedId: 7 });
    core.playThrough(core.lastPlay());
    expect(getPlaybackState().status).toBe("idle");
    // The route is not involved: the player never asks the server about it.
    expect(asked).not.toHaveBeenCalled();
  });

  it.each([
    [3, "decode"],
    [4, "unsupported"],
  ])("the core's error %i settles as %s at once, with no WAV copy tried", async (code, want) => {
    const core = fakeCore();
    const asked = vi.fn();
    vi.stubGlobal("fetch", asked);
    const pv = vi.spyOn(api, "samplePreview").mockResolvedValue(preview("ready"));
    playSample(8);
    core.emit({ play: core.lastPlay(), kind: "error", error: code });
    await flush();
    expect(getPlaybackState()).toMatchObject({ status: "error", error: want });
    expect(core.commands()).toEqual(["preview_play"]);
    expect(asked).not.toHaveBeenCalled();
    expect(pv).not.toHaveBeenCalled();
  });

  it("a core that cannot reach the sound output hands this sound and the next to the page's own elements", async () => {
    const core = fakeCore();
    const made = vi.spyOn(document, "createElement");
    playSample(8);
    core.emit({ play: core.lastPlay(), kind: "error", error: 2 });
    await flush();
    // Not an error of the file: the page plays it itself.
    expect(getPlaybackState().error).toBeNull();
    expect(getPlaybackState().status).not.toBe("error");
    const audio = made.mock.results.map((r) => r.value as Element).filter((e) => e.tagName === "AUDIO");
    expect(audio.some((e) => (e as HTMLAudioElement).src === fileSrc("quorvelle-audio", "8"))).toBe(true);
    expect(getAvailability()).toBe("unavailable");
    playSample(9);
    expect(core.commands().filter((c) => c === "preview_play")).toHaveLength(1);
  });

  it.each([
    [5, "output_stalled", OUTPUT_NOT_ANSWERING],
    [6, "drive_stalled", DRIVE_NOT_ANSWERING],
  ] as const)(
    "a core whose output or drive stops answering (%i) ends the sound with its sentence and keeps the core's player: no element, no context, and the next play asks the core again",
    async (code, error, sentence) => {
      const core = fakeCore();
      const made = vi.spyOn(document, "createElement");
      const contexts = vi.fn();
      vi.stubGlobal("AudioContext", class { constructor() { contexts(); } });
      vi.stubGlobal("webkitAudioContext", class { constructor() { contexts(); } });
      const pv = vi.spyOn(api, "samplePreview").mockResolvedValue(preview("ready"));
      // A press wakes the page's audio, as a producer's first one does.
      document.dispatchEvent(new Event("pointerdown"));
      playSample(8);
      const first = core.lastPlay();
      core.emit({ play: first, kind: "loaded", duration: 20 });
      core.emit({ play: first, kind: "playing", duration: 20 });
      core.emit({ play: first, kind: "time", time: 1, duration: 20 });
      core.emit({ play: first, kind: "error", error: code });
      await flush();
      expect(getPlaybackState()).toMatchObject({ status: "error", error });
      expect(describePlaybackFailure(getPlaybackState().error, "wav").text).toBe(sentence);
      // Not handed to the page: the core still measures what plays.
      expect(getAvailability()).toBe("ready");
      // The next play, of the same sound and another, goes to the core again.
      playSample(8);
      core.playThrough(core.lastPlay());
      expect(getPlaybackState().status).toBe("idle");
      playSample(9);
      core.emit({ play: core.lastPlay(), kind: "error", error: code });
      await flush();
      playSample(9);
      await flush();
      expect(core.sent.filter((s) => s.command === "preview_play").map((s) => s.args.key)).toEqual(["8", "8", "9", "9"]);
      document.dispatchEvent(new Event("keydown"));
      expect(made.mock.results.map((r) => (r.value as Element).tagName).filter((t) => t === "AUDIO" || t === "VIDEO")).toEqual([]);
      expect(contexts).not.toHaveBeenCalled();
      // The sentence is about the output, not the file: no look at the file first.
      expect(pv).not.toHaveBeenCalled();
    },
  );

  it("a play its drive keeps waiting says so at once, is no error, and plays once the drive answers", async () => {
    const core = fakeCore();
    playSample(8);
    const play = core.lastPlay();
    core.emit({ play, kind: "stalled" });
    expect(getPlaybackState()).toMatchObject({ stalled: true, error: null });
    expect(getPlaybackState().status).not.toBe("error");
    core.emit({ play, kind: "loaded", duration: 2 });
    expect(getPlaybackState().stalled).toBe(false);
    core.emit({ play, kind: "playing", duration: 2 });
    core.emit({ play, kind: "time", time: 1, duration: 2 });
    expect(getPlaybackState()).toMatchObject({ status: "playing", currentTime: 1, stalled: false });
    // A newer play, waiting too, and then another that is not: the flag is the newest play's.
    playSample(9);
    core.emit({ play: core.lastPlay(), kind: "stalled" });
    playSample(10);
    expect(getPlaybackState().stalled).toBe(false);
    core.emit({ play: core.lastPlay() - 1, kind: "stalled" });
    expect(getPlaybackState().stalled).toBe(false);
    await flush();
    expect(core.commands().filter((c) => c === "preview_play")).toHaveLength(3);
  });

  it("a play whose time stands still is started again at its place once, and then left alone", () => {
    const core = fakeCore();
    playSample(4);
    const first = core.lastPlay();
    core.emit({ play: first, kind: "loaded", duration: 20 });
    core.emit({ play: first, kind: "playing", duration: 20 });
    core.emit({ play: first, kind: "time", time: 1.25, duration: 20 });
    vi.advanceTimersByTime(4_000);
    const second = core.lastPlay();
    expect(second).toBe(first + 1);
    core.emit({ play: second, kind: "loaded", duration: 20 });
    expect(core.sent.at(-1)).toEqual({ command: "preview_seek", args: { play: second, position: 1.25 } });
    core.emit({ play: second, kind: "time", time: 1.25, duration: 20 });
    vi.advanceTimersByTime(20_000);
    expect(core.lastPlay()).toBe(second);
    expect(getPlaybackState().status).toBe("playing");
  });
});

describe("the top bar's levels from the core", () => {
  it("are those of the sound heard now, and none once nothing is heard", () => {
    const core = fakeCore();
    const { result: mode } = renderHook(() => useAudioAnalyser());
    const availability: string[] = [];
    const unsubscribe = subscribeAvailability(() => availability.push(getAvailability()));
    expect(readLevels().level).toBe(0);
    act(() => playSample(1));
    unsubscribe();
    // Ready from the first play on, never "unavailable" on the way (the strip would be switched off).
    expect(availability).toEqual(["ready"]);
    expect(mode.current).toBe("active");
    const play = core.lastPlay();
    const heard = (time: number) => core.emit({ play, kind: "time", time, duration: 9, low: 0.2, mid: 0.7, high: 0.1 });
    const silent = { low: 0, mid: 0, high: 0, level: 0 };
    core.emit({ play, kind: "loaded", duration: 9 });
    heard(0.1);
    expect(readLevels()).toEqual({ low: 0.2, mid: 0.7, high: 0.1, level: 0.7 });
    // No word from the core for a while: nothing is heard.
    vi.advanceTimersByTime(300);
    expect(readLevels()).toEqual(silent);
    heard(0.4);
    expect(readLevels().level).toBe(0.7);
    act(() => toggleSample(1));
    expect(readLevels()).toEqual(silent);
    act(() => toggleSample(1));
    heard(0.5);
    expect(readLevels().level).toBe(0.7);
    core.emit({ play, kind: "ended", time: 9, duration: 9 });
    expect(readLevels()).toEqual(silent);
    act(() => playSample(2));
    core.emit({ play: core.lastPlay(), kind: "time", time: 0.1, duration: 9, low: 0.5, mid: 0.1, high: 0.1 });
    expect(readLevels().level).toBe(0.5);
    core.emit({ play: core.lastPlay(), kind: "error", error: 3 });
    expect(readLevels()).toEqual(silent);
    expect(mode.current).not.toBe("off");
  });

  it("stay the page's own graph's in serve mode", () => {
    fakeCore("serve");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    act(() => playSample(1));
    // WebKit's Linux port without the core's player: no context, nothing to read.
    expect(getAvailability()).toBe("unavailable");
  });
});
