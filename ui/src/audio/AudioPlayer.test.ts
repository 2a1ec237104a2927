import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../core/api";
import type { FetchResultDto, SamplePreviewDto } from "../core/dto";
import { setTransport, type Transport } from "../core/shell";
import { useUiStore } from "../state/ui";
import {
  answerOf,
  crossOrigin,
  downloadErrorCode,
  playCatalogue,
  getPlaybackState,
  playSample,
  resetPlayerForTests,
  stopPlayback,
  subscribePlayback,
  toggleSample,
  untappedBudget,
  withWav,
  type PlaybackState,
} from "./AudioPlayer";
import { getAvailability, resetAudioGraphForTests, tapResultOf } from "./audioGraph";
import { useAudioAnalyser } from "./hooks";
import { FakeAudio } from "../mock/audio";

class FakeContext {
  state = "running";
  currentTime = 0;
  sampleRate = 48_000;
  destination = {};
  onstatechange: (() => void) | null = null;
  resume = vi.fn(() => Promise.resolve());
  suspend = vi.fn(() => Promise.resolve());
  createAnalyser() {
    return { frequencyBinCount: 1024, connect() {}, getByteFrequencyData() {} };
  }
  createMediaElementSource() {
    return { connect() {} };
  }
  createBuffer() {
    return {};
  }
  createBufferSource() {
    return { connect() {}, start() {} };
  }
}

let made: FakeAudio[];
let ctx: FakeContext | null;
const g = globalThis as unknown as { AudioContext?: unknown };
const realContext = g.AudioContext;

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const preview = (status: SamplePreviewDto["status"], size: number | null = 2_000_000): SamplePreviewDto => ({
  sample_id: 1,
  file_name: "kick.wav",
  extension: "wav",
  size,
  duration_seconds: 1,
  status,
});
const result = (r: Partial<FetchResultDto>): FetchResultDto => ({ outcome: "failed", status: "ready", reason: null, ...r });

/** Records every state the player passes through. */
function record(): PlaybackState[] {
  const seen: PlaybackState[] = [];
  subscribePlayback(() => seen.push(getPlaybackState()));
  return seen;
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  made = [];
  ctx = null;
  g.AudioContext = class {
    constructor() {
      ctx = new FakeContext();
      return ctx;
    }
  };
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko)");
  setTransport({ name: "mock", fileSrc: (scheme: string, key: string) => `${scheme}://localhost/${encodeURIComponent(key)}` } as unknown as Transport);
  resetAudioGraphForTests();
  resetPlayerForTests(() => {
    const el = new FakeAudio();
    made.push(el);
    return el as unknown as HTMLAudioElement;
  });
  useUiStore.getState().setPlaying(null);
});

afterEach(() => {
  stopPlayback();
  setTransport(null);
  g.AudioContext = realContext;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the player", () => {
  it("downloads a cloud placeholder on demand, then plays it", async () => {
    const pv = vi.spyOn(api, "samplePreview").mockResolvedValue(preview("cloud_only", 3_500_000));
    const done = deferred<FetchResultDto>();
    vi.spyOn(api, "sampleFetch").mockReturnValue(done.promise);
    const seen = record();

    // The first load of the placeholder fails as unsupported; the download follows.
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = made.length === 0 ? 4 : 0;
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    playSample(7, { download: true });
    await flush();
    expect(pv).toHaveBeenCalledWith(7);
    expect(getPlaybackState()).toMatchObject({ status: "fetching", fetch: { totalBytes: 3_500_000 } });
    made[0]!.failWith = 0;
    done.resolve(result({ outcome: "done" }));
    await flush();
    // Its WAV copy is asked for first, and refused as well.
    expect(seen.map((s) => s.status)).toEqual(["loading", "loading", "loading", "fetching", "loading", "playing"]);
    expect(made[0]!.src).toBe("quorvelle-audio://localhost/7");
    expect(seen.at(-2)).toMatchObject({ status: "loading", fetchedId: 7, fetch: null });
    expect(useUiStore.getState().playingSampleId).toBe(7);
  });

  it("pressing a downloading sample's button cancels the download and clears the key", async () => {
    vi.spyOn(api, "samplePreview").mockResolvedValue(preview("cloud_only"));
    const pending = deferred<FetchResultDto>();
    vi.spyOn(api, "sampleFetch").mockReturnValue(pending.promise);
    const cancel = vi.spyOn(api, "sampleFetchCancel").mockResolvedValue(undefined as never);
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = 4;
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    toggleSample(3, { download: true });
    await flush();
    expect(getPlaybackState().status).toBe("fetching");
    toggleSample(3, { download: true });
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(getPlaybackState().status).toBe("idle");
    expect(useUiStore.getState().playingSampleId).toBeNull();
    // The core's late "cancelled" belongs to the abandoned request.
    pending.resolve(result({ outcome: "cancelled" }));
    await flush();
    expect(getPlaybackState().status).toBe("idle");
  });

  it("without download permission a cloud-only sample ends unsupported", async () => {
    vi.spyOn(api, "samplePreview").mockResolvedValue(preview("cloud_only"));
    const fetch = vi.spyOn(api, "sampleFetch");
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = 4;
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    playSample(5);
    await flush();
    expect(getPlaybackState()).toMatchObject({ status: "error", error: "unsupported" });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("a late answer to an abandoned play changes nothing", async () => {
    const late = deferred<SamplePreviewDto>();
    vi.spyOn(api, "samplePreview").mockReturnValue(late.promise);
    const fetch = vi.spyOn(api, "sampleFetch");
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = made.length === 0 ? 4 : 0;
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    playSample(1, { download: true });
    made[0]!.failWith = 0;
    playSample(2);
    expect(getPlaybackState().status).toBe("playing");
    late.resolve(preview("cloud_only"));
    await flush();
    expect(fetch).not.toHaveBeenCalled();
    expect(getPlaybackState().status).toBe("playing");
    expect(useUiStore.getState().playingSampleId).toBe(2);
  });

  it("pauses, resumes on the same element, reloads after an error, and clears the key at the end", () => {
    playSample(4);
    const el = made[0]!;
    el.currentTime = 1.5;
    toggleSample(4);
    expect(getPlaybackState().status).toBe("paused");
    toggleSample(4);
    expect(getPlaybackState().status).toBe("playing");
    expect(el.currentTime).toBe(1.5);
    el.error = { code: 2 };
    el.emit("error");
    expect(getPlaybackState()).toMatchObject({ status: "error", error: "network" });
    const src = el.src;
    el.src = "";
    toggleSample(4);
    expect(el.src).toBe(src);
    el.emit("ended");
    expect(getPlaybackState()).toMatchObject({ status: "idle", currentTime: 0 });
    expect(useUiStore.getState().playingSampleId).toBeNull();
  });

  it.each([
    [2, "network", false],
    [3, "decode", true],
    [4, "unsupported", true],
    [5, "unknown", false],
  ])("media error %i is %s (after the WAV copy failed too: %s)", (code, want, retried) => {
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = code;
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    playSample(9);
    expect(getPlaybackState().error).toBe(want);
    expect(made.some((el) => el.src.endsWith("/9?as=wav"))).toBe(retried);
  });

  it("plays the WAV copy of a file whose own format the page cannot play, asking for the own format on each play", () => {
    const tried: string[] = [];
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      const play = el.play.bind(el);
      el.play = () => {
        tried.push(el.src);
        el.failWith = el.src.endsWith("as=wav") ? 0 : 4;
        return play();
      };
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    playSample(6);
    expect(getPlaybackState()).toMatchObject({ status: "playing", error: null });
    stopPlayback();
    playSample(7);
    expect(tried).toEqual([
      "quorvelle-audio://localhost/6",
      "quorvelle-audio://localhost/6?as=wav",
      "quorvelle-audio://localhost/7",
      "quorvelle-audio://localhost/7?as=wav",
    ]);
    expect(withWav("http://127.0.0.1:9/quorvelle-audio/b%2F3?token=t")).toBe("http://127.0.0.1:9/quorvelle-audio/b%2F3?token=t&as=wav");
  });

  it("lets go of the sound it held before the next loads, and asks CORS only of its own sounds at another origin", () => {
    const log: string[] = [];
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      const n = made.length;
      made.push(el);
      let src = "";
      Object.defineProperty(el, "src", {
        get: () => src,
        set: (v: string) => {
          src = v;
          log.push(v ? `${n} src ${v.replace(/^.*\//, "")} cors=${el.crossOrigin}` : `${n} src none`);
        },
      });
      const load = el.load.bind(el);
      el.load = () => {
        log.push(`${n} load`);
        load();
      };
      return el as unknown as HTMLAudioElement;
    });
    let base = "http://127.0.0.1:4100/quorvelle-audio/";
    setTransport({ name: "mock", fileSrc: (_: string, key: string) => `${base}${key}` } as unknown as Transport);
    playSample(1);
    playSample(2);
    base = `${location.origin}/quorvelle-audio/`;
    playSample(3);
    playCatalogue("c1", "http://127.0.0.1:4200/preview.ogg");
    expect(log.filter((l) => !l.endsWith("src none"))).toEqual([
      "0 src 1 cors=anonymous",
      "0 load", // sample 1 let go before sample 2 is set
      "0 src 2 cors=anonymous",
      "0 load",
      "0 src 3 cors=null",
      "0 load",
      "0 src preview.ogg cors=null",
    ]);
  });

  it.each([
    ["an answer refusing the file", [415], "answered"],
    ["a whole answer", [200], "answered"],
    ["a server too busy to answer", [503], "refused"],
    ["an answer whose CORS check failed", ["reject", 0], "answered"],
    ["no connection at all", ["reject", "reject"], "refused"],
  ] as const)("asks the server about a failed source: %s", async (_, answers, want) => {
    const asked: RequestInit[] = [];
    const fetcher = ((_: string, init: RequestInit) => {
      asked.push(init);
      const a = answers[asked.length - 1];
      return a === "reject" ? Promise.reject(new TypeError("Load failed")) : Promise.resolve(new Response(null, { status: a || 200 }));
    }) as unknown as typeof fetch;
    expect(await answerOf("http://127.0.0.1:9/quorvelle-audio/1?token=t", fetcher)).toBe(want);
    expect(asked.length).toBe(answers.length);
  });

  it("a source whose connection was refused is loaded once more, then named a network failure, not an unreadable file", async () => {
    setTransport({ name: "mock", fileSrc: (_: string, key: string) => `http://127.0.0.1:4100/quorvelle-audio/${key}` } as unknown as Transport);
    let up = false;
    const fetcher = vi.fn(() => (up ? Promise.resolve(new Response(null, { status: 415 })) : Promise.reject(new TypeError("Load failed"))));
    vi.stubGlobal("fetch", fetcher);
    const tried: string[] = [];
    resetPlayerForTests(() => {
      const el = new FakeAudio();
      el.failWith = 4;
      const play = el.play.bind(el);
      el.play = () => {
        tried.push(el.src.replace(/^.*\//, ""));
        return play();
      };
      made.push(el);
      return el as unknown as HTMLAudioElement;
    });
    try {
      playSample(5, { download: true });
      await flush();
      await flush();
      expect(getPlaybackState()).toMatchObject({ status: "error", error: "network" });
      // The first load, the one more after the refused connection: the WAV
      // copy and the download are for a file the server answered about.
      expect(tried).toEqual(["5", "5"]);
      // A server that answers says the file cannot be read, as before.
      up = true;
      tried.length = 0;
      const spy = vi.spyOn(api, "samplePreview").mockResolvedValue(preview("ready"));
      playSample(6, { download: true });
      for (let i = 0; i < 6; i++) await flush();
      expect(getPlaybackState()).toMatchObject({ status: "error", error: "unsupported" });
      expect(tried).toEqual(["6", "6?as=wav"]);
      expect(spy).toHaveBeenCalledWith(6);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("tells a source at another origin from the page's own", () => {
    const page = "quorvelle://localhost/";
    expect(crossOrigin("http://127.0.0.1:4100/quorvelle-audio/1?token=t", page)).toBe(true);
    expect(crossOrigin("http://127.0.0.1:4100/quorvelle-audio/1", "http://127.0.0.1:4100/?token=t")).toBe(false);
    expect(crossOrigin("/quorvelle-audio/1", "http://127.0.0.1:4100/")).toBe(false);
    expect(crossOrigin("quorvelle-catalogue://localhost/x", page)).toBe(false);
    expect(crossOrigin("not a url", "also not")).toBe(false);
  });

  it("ignores an aborted load", () => {
    playSample(9);
    made[0]!.error = { code: 1 };
    made[0]!.emit("error");
    expect(getPlaybackState().status).toBe("playing");
  });

  it("a stalled tapped element hands playback to the secondary at the same position", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const budgets: number[] = [];
    let sample = 1;
    for (let round = 0; round < 4; round++) {
      // Plays inside the window after a move go untapped while the budget lasts.
      for (let spend = untappedBudget(); spend > 0; spend--) {
        playSample(++sample);
        expect(made[1]!.paused).toBe(false);
      }
      playSample(++sample);
      const [primary, secondary] = made as [FakeAudio, FakeAudio];
      expect(tapResultOf(primary as unknown as HTMLMediaElement)).toBe("tapped");
      expect(primary.paused).toBe(false);
      primary.currentTime = 2.25;
      const src = primary.src;
      secondary.readyState = 1;
      // The context claims to run but its clock stands still.
      vi.advanceTimersByTime(600);
      expect(secondary.src).toBe(src);
      expect(secondary.currentTime).toBe(2.25);
      expect(secondary.paused).toBe(false);
      expect(primary.src).toBe("");
      expect(getPlaybackState().status).toBe("playing");
      budgets.push(untappedBudget());
    }
    expect(budgets).toEqual([1, 4, 16, 16]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("moves to the secondary when the context stops running", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    playSample(1);
    ctx!.state = "suspended";
    vi.advanceTimersByTime(350);
    expect(made[1]!.paused).toBe(false);
    expect(ctx!.resume).toHaveBeenCalled();
    // A move for a context that was not running spends no untapped budget.
    expect(untappedBudget()).toBe(0);
  });

  it("an untapped element that holds its data but stands still loads its source again at its place, once a play", () => {
    g.AudioContext = undefined;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    playSample(4);
    const el = made[0]!;
    const src = el.src;
    expect(el.paused).toBe(false);
    // Playing: its clock moves, nothing happens.
    for (let t = 0; t < 40; t++) {
      el.currentTime += 0.1;
      vi.advanceTimersByTime(100);
    }
    expect(el.loads).toBe(0);
    // Its data there, not paused, its time still.
    vi.advanceTimersByTime(2_900);
    expect(el.loads).toBe(0);
    vi.advanceTimersByTime(400);
    expect(el.loads).toBe(1);
    expect(el.src).toBe(src);
    expect(el.paused).toBe(false);
    expect(getPlaybackState().status).toBe("playing");
    // Still again: it is left as it is this time.
    vi.advanceTimersByTime(10_000);
    expect(el.loads).toBe(1);
    // A paused element is not still.
    playSample(5);
    const loads = el.loads;
    el.pause();
    vi.advanceTimersByTime(10_000);
    expect(el.loads).toBe(loads);
  });

  it("with no Web Audio the visualiser is off and sound still plays", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    g.AudioContext = undefined;
    const { result: mode } = renderHook(() => useAudioAnalyser());
    act(() => {
      playSample(1);
      stopPlayback();
      playSample(2);
    });
    expect(getAvailability()).toBe("unavailable");
    expect(getPlaybackState().status).toBe("playing");
    expect(made[0]!.paused).toBe(false);
    expect(tapResultOf(made[0]! as unknown as HTMLMediaElement)).toBeUndefined();
    expect(mode.current).toBe("off");
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("no usable Web Audio"));
  });

  it.each([
    [null, "fetch_failed"],
    [result({ status: "no_access", outcome: "timed_out", reason: "no_space" }), "fetch_no_access"],
    [result({ outcome: "timed_out", reason: "no_space" }), "fetch_timeout"],
    [result({ reason: "no_space" }), "fetch_no_space"],
    [result({ reason: "not_audio" }), "fetch_unsupported"],
    [result({}), "fetch_failed"],
  ])("download result %j is %s", (r, want) => {
    expect(downloadErrorCode(r)).toBe(want);
  });
});

describe("tapping follows the engine", () => {
  it("WebKit on Linux plays without Web Audio: no context, an element nothing taps, the visualiser off", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
    );
    const { result: mode } = renderHook(() => useAudioAnalyser());
    act(() => {
      document.dispatchEvent(new Event("pointerdown"));
      playSample(1);
      made[0]!.emit("ended");
      playSample(2);
    });
    expect(ctx).toBeNull();
    expect(getAvailability()).toBe("unavailable");
    expect(mode.current).toBe("off");
    expect(made[0]!.paused).toBe(false);
    expect(made[0]!.src).toContain("/2");
    expect(tapResultOf(made[0]! as unknown as HTMLMediaElement)).toBeUndefined();
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "", "tapped"],
    // WebKit's Linux port: no graph at all, so the element carries no tag.
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15", "", undefined],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15", "?tap=force", "tapped"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/131.0 Safari/537.36", "", "not-tapped"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36 Edg/131.0", "", "not-tapped"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/131.0 Safari/537.36", "?tap=force", "tapped"],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", "", "not-tapped"],
  ])("%s %s", (ua, search, want) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    history.replaceState(null, "", `/${search}`);
    playSample(1);
    expect(tapResultOf(made[0]! as unknown as HTMLMediaElement)).toBe(want);
    expect(made[0]!.paused).toBe(false);
    history.replaceState(null, "", "/");
  });
});
