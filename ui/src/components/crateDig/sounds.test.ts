import { describe, expect, it } from "vitest";
import { CrateDigSounds, SOUNDTRACK_URL } from "./sounds";

/** An audio context that records what is started and stopped, on a clock the test moves. */
function fakeAudio() {
  const started: { buffer: string; when: number; offset: number; stopped: boolean; rate: number }[] = [];
  const param = () => ({ value: 1, setValueAtTime() {}, linearRampToValueAtTime() {}, cancelScheduledValues() {} });
  const node = () => ({ connect: (n: unknown) => n, gain: param() });
  const ctx = {
    currentTime: 100,
    state: "running",
    destination: {},
    outputLatency: 0,
    baseLatency: 0,
    createGain: node,
    createBufferSource() {
      const rec = { buffer: "", when: 0, offset: 0, stopped: false, rate: 1 };
      const src = {
        buffer: null as { name: string; duration: number } | null,
        playbackRate: { value: 1 },
        onended: null,
        connect: (n: unknown) => n,
        start(when: number, offset = 0) {
          Object.assign(rec, { buffer: src.buffer!.name, when, offset, rate: src.playbackRate.value });
          started.push(rec);
        },
        stop() {
          rec.stopped = true;
        },
      };
      return src;
    },
    decodeAudioData: async (bytes: ArrayBuffer) => {
      const name = new TextDecoder().decode(bytes);
      return { name, duration: name === SOUNDTRACK_URL ? 12 : 0.3 };
    },
    resume: async () => {},
    suspend: async () => {},
  };
  let page = 5000;
  const player = new CrateDigSounds({
    createContext: () => ctx as unknown as AudioContext,
    fetchBytes: async (url) => (url.endsWith("mix.json") ? new TextEncoder().encode("{}").buffer : new TextEncoder().encode(url).buffer),
    // The page clock (ms) runs with the audio clock (s): page 5000 ms is audio 100 s.
    now: () => page,
  });
  const moveTo = (pageMs: number) => {
    page = pageMs;
    ctx.currentTime = 100 + (pageMs - 5000) / 1000;
  };
  return { player, started, moveTo };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("CrateDigSounds", () => {
  it("schedules a plan on the audio clock once loaded, drops late sounds, and turning off cancels what is pending", async () => {
    const { player, started } = fakeAudio();
    player.wake();
    player.schedule(
      [
        { name: "tick", at: -50, gain: 0.5, rate: 1 },
        { name: "land", at: -200, gain: 0.9, rate: 1 },
        { name: "tick", at: 300, gain: 0.5, rate: 1.02 },
      ],
      5000,
    );
    // The plan waits for the buffers, then starts on the audio clock.
    expect(started).toHaveLength(0);
    await settle();
    await settle();
    expect(started.map((s) => [s.buffer, +s.when.toFixed(3), s.rate])).toEqual([
      ["/sounds/crate-dig/land.wav", 100, 1],
      ["/sounds/crate-dig/tick.wav", 100.3, 1.02],
    ]);
    player.setEnabled(false);
    expect(started.find((s) => s.when > 100)!.stopped).toBe(true);
    player.schedule([{ name: "tick", at: 100, gain: 0.5, rate: 1 }], 5000);
    expect(started).toHaveLength(2);
  });

  it("starts the soundtrack at the show's offset when sounds come on mid-show", async () => {
    const { player, started, moveTo } = fakeAudio();
    player.setEnabled(false);
    player.wake();
    await player.startSoundtrack(5000);
    expect(started).toHaveLength(0);
    moveTo(8000);
    player.setEnabled(true);
    await settle();
    await settle();
    const track = started.find((s) => s.buffer === SOUNDTRACK_URL)!;
    expect(track.when).toBeCloseTo(103.02, 6);
    expect(track.offset).toBeCloseTo(3.02, 6);
    player.rest();
    expect(player.show).toBeNull();
  });
});
