import { describe, expect, it } from "vitest";
import { bezier, DEFAULT_MIX, landMoment, motion, mulberry32, PITCH, planSounds, readMix, soundtrackStart, START_OFFSET, timeline } from "./motion";

const tl = timeline();

describe("reel timeline and motion", () => {
  it("derives the run's moments from the durations", () => {
    expect([tl.spinEnd, tl.lockBegin, tl.lockEnd, tl.liftBegin, tl.selection, tl.end]).toEqual([3800, 3950, 4200, 4100, 4400, 4750]);
  });

  it("evaluates easings by bisection on the curve's x", () => {
    const linear = bezier([0, 0, 1, 1]);
    const symmetric = bezier([0.42, 0, 0.58, 1]);
    const reel = bezier([0.075, 0.82, 0.165, 1]);
    for (const x of [0, 0.1, 0.37, 0.9, 1]) expect(linear(x)).toBeCloseTo(x, 9);
    expect(symmetric(0.5)).toBeCloseTo(0.5, 9);
    expect(symmetric(0.25) + symmetric(0.75)).toBeCloseTo(1, 9);
    expect(reel(-1)).toBe(0);
    expect(reel(2)).toBe(1);
    // The reel's curve is fast early: well past half way at a quarter of the time.
    expect(reel(0.25)).toBeGreaterThan(0.7);
  });

  it("slides from the start offset into the winning tile, then locks on its centre", () => {
    const m = motion(tl, 37, 0.3);
    expect(m.pos(0)).toBe(START_OFFSET);
    expect(m.pos(tl.spinEnd)).toBeCloseTo(37 * 176 + 0.3 * 168, 6);
    expect(m.pos(tl.lockBegin - 1)).toBeCloseTo(37 * 176 + 0.3 * 168, 6);
    expect(m.pos(tl.lockEnd)).toBe(37 * 176 + 84);
    expect(m.pos(99999)).toBe(37 * 176 + 84);
  });
});

describe("sound plan", () => {
  it.each([0.15, 0.3, 0.48])("ticks once per tile boundary passed, at the moment it is passed (f = %s)", (f) => {
    const m = motion(tl, 37, f);
    const ticks = planSounds(m, DEFAULT_MIX, 1).filter((s) => s.name === "tick");
    // Boundaries 4 × 176 … 37 × 176 lie between 628.8 and the winning tile's centre.
    expect(ticks).toHaveLength(34);
    ticks.forEach((s, i) => {
      const b = (i + 4) * PITCH;
      expect(m.pos(s.at)).toBeGreaterThanOrEqual(b);
      expect(m.pos(s.at - 0.01)).toBeLessThan(b);
      if (i > 0) expect(s.at).toBeGreaterThan(ticks[i - 1]!.at);
    });
  });

  it("softens crowded ticks down to the floor and the last second down to the tail gain", () => {
    const m = motion(tl, 37, 0.3);
    const crowded = planSounds(m, { ...DEFAULT_MIX, dense_ms: 1e9, tail_ms: 0 }, 1).filter((s) => s.name === "tick");
    for (const s of crowded.slice(0, -1)) expect(s.gain).toBeCloseTo(DEFAULT_MIX.gain.tick * DEFAULT_MIX.dense_floor, 9);
    const spaced = planSounds(m, { ...DEFAULT_MIX, dense_ms: 1e-9 }, 1).filter((s) => s.name === "tick");
    const last = spaced[spaced.length - 1]!;
    expect(last.gain).toBeCloseTo(DEFAULT_MIX.gain.tick * DEFAULT_MIX.tail_gain, 9);
    const early = spaced.filter((s) => s.at <= last.at - DEFAULT_MIX.tail_ms);
    expect(early.length).toBeGreaterThan(0);
    for (const s of early) expect(s.gain).toBeCloseTo(DEFAULT_MIX.gain.tick, 9);
  });

  it("lands when the strip rests within a pixel of the centre, with the whoosh first", () => {
    const m = motion(tl, 37, 0.3);
    const plan = planSounds(m, DEFAULT_MIX, 1);
    expect(plan[0]).toEqual({ name: "spin", at: 150, gain: 0.35, rate: 1 });
    const land = plan.filter((s) => s.name === "land" || s.name === "land-under");
    expect(land.map((s) => [s.name, s.gain])).toEqual([
      ["land", 0.9],
      ["land-under", 0.45],
    ]);
    const at = landMoment(m, 1);
    expect(land[0]!.at).toBe(at);
    expect(Math.abs(m.pos(at) - m.final)).toBeLessThanOrEqual(1);
    expect(Math.abs(m.pos(at - 0.5) - m.final)).toBeGreaterThan(1);
  });

  it("jitters pitch from a Mulberry32 seeded per run", () => {
    const one = mulberry32(1);
    expect(one()).toBeCloseTo(0.6270739405881613, 12);
    const seeded = mulberry32(101);
    expect([seeded(), seeded()]).toEqual([0.1356478596571833, 0.764801949961111]);
    const m = motion(tl, 37, 0.3);
    const rates = (run: number) => planSounds(m, DEFAULT_MIX, run).filter((s) => s.name === "tick").map((s) => s.rate);
    expect(rates(3)).toEqual(rates(3));
    expect(rates(4)).not.toEqual(rates(3));
    for (const r of rates(3)) expect(Math.abs(r - 1)).toBeLessThanOrEqual(0.03);
  });

  it("takes each mix value from the file only when it is a finite number", () => {
    const mix = readMix({ master: 0.2, gain: { tick: "loud", land: 1 }, seed: null, tail_ms: 500 });
    expect(mix.master).toBe(0.2);
    expect(mix.gain).toEqual({ ...DEFAULT_MIX.gain, land: 1 });
    expect(mix.seed).toBe(101);
    expect(mix.tail_ms).toBe(500);
    expect(readMix("nonsense")).toEqual(DEFAULT_MIX);
  });
});

describe("soundtrack start", () => {
  it.each([
    ["on time when there is room", 10.5, 10, { when: 10.5, offset: 0, fadeIn: false }],
    ["20 ms ahead without a fade for a tiny offset", 10.011, 10, { when: 10.02, offset: 0.009, fadeIn: false }],
    ["20 ms ahead with a fade at the matching offset", 7, 10, { when: 10.02, offset: 3.02, fadeIn: true }],
    ["not at all past the file's end", 0, 13, null],
  ])("%s", (_, showStart, now, want) => {
    const got = soundtrackStart(showStart, now, 12);
    if (want === null) expect(got).toBeNull();
    else {
      expect(got!.when).toBeCloseTo(want.when, 9);
      expect(got!.offset).toBeCloseTo(want.offset, 9);
      expect(got!.fadeIn).toBe(want.fadeIn);
    }
  });
});
