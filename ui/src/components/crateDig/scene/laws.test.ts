import { describe, expect, it } from "vitest";
import { Dust } from "./dust";
import { cameraAt, content, fieldOfView, heroPose, keptCrates, landingTurn, ParkMiller, shakeAmount, slowSpeed, speedShare, spinSpeed, spinTurn, subFrames, trailShare } from "./laws";

describe("laws of the show", () => {
  it("spins up to 16 by 5 s and slows to rest at the landing", () => {
    expect(spinSpeed(1)).toBe(1);
    expect(spinSpeed(2.75)).toBeCloseTo(2, 12);
    for (const t of [5, 5.4, 9]) expect(spinSpeed(t)).toBe(16);
    expect(slowSpeed(5.5)).toBeCloseTo(16, 12);
    expect(slowSpeed(6.9)).toBe(0);
    expect(Math.abs(slowSpeed(6.9 - 1e-9))).toBeLessThan(1e-6);
    expect(speedShare(6.9)).toBe(0);
    expect(shakeAmount(1.9)).toBe(0);
    expect(shakeAmount(5)).toBeCloseTo(1, 12);
  });

  it("turns by the integral of the speed", () => {
    const numeric = (f: (t: number) => number, a: number, b: number) => {
      let s = 0;
      const n = 20000;
      for (let i = 0; i < n; i++) s += f(a + ((i + 0.5) * (b - a)) / n);
      return (s * (b - a)) / n;
    };
    expect(spinTurn(6) - spinTurn(1)).toBeCloseTo(numeric(spinSpeed, 1, 6), 4);
    expect(landingTurn(6.9) - landingTurn(5.5)).toBeCloseTo(numeric(slowSpeed, 5.5, 6.9), 4);
    expect(landingTurn(8)).toBe(landingTurn(6.9));
  });

  it("narrows the field of view from about 34.1° to 32°", () => {
    expect(fieldOfView(0)).toBeCloseTo(34.1, 1);
    expect(fieldOfView(6.9)).toBeCloseTo(32, 9);
    expect(fieldOfView(10)).toBeCloseTo(32, 9);
    expect(fieldOfView(3)).toBeLessThan(fieldOfView(1));
  });

  it("lands the hero crate in the same orientation whatever came before", () => {
    const at = heroPose(6.9);
    expect(at.position[0]).toBeCloseTo(0, 9);
    expect(at.position[1]).toBeCloseTo(0, 9);
    expect(at.scale).toBeCloseTo(2.1, 9);
    // The fixed turn of −38° about the vertical, as a quaternion of the half angle.
    const half = (-19 * Math.PI) / 180;
    expect(at.rotation.map((x) => +x.toFixed(9))).toEqual([0, +Math.sin(half).toFixed(9), 0, +Math.cos(half).toFixed(9)]);
    expect(heroPose(0.84).visible).toBe(false);
    expect(heroPose(0.86).visible).toBe(true);
  });

  it.each([
    [0.2, 2],
    [1, 5],
    [2.3, 5],
    [4, 7],
    [5, 18],
    [6.5, 18],
    [7.2, 4],
    [7.59, 6],
    [8.15, 6],
    [9, 2],
  ])("draws enough sub-frames at %s s (%s)", (t, n) => {
    expect(subFrames(t)).toBe(n);
  });

  it("keeps no trail at two sub-frames and a shorter one on long frames", () => {
    expect(trailShare(2, 1 / 60)).toBe(0);
    expect(trailShare(18, 1 / 60)).toBeCloseTo(0.5, 12);
    expect(trailShare(18, 1 / 30)).toBeCloseTo(0.25, 12);
  });

  it("follows the camera keys", () => {
    expect(cameraAt(0).position).toEqual([0, 2.15, 12.2]);
    expect(cameraAt(6.8).target).toEqual([0, 1.55, 0]);
    expect(cameraAt(20).position).toEqual([0, 3.55, 10.6]);
    expect(cameraAt(3.45).position[1]).toBeCloseTo(2.6, 9);
  });
});

describe("seeded content", () => {
  it("draws from the minimal standard generator", () => {
    const pm = new ParkMiller(1234567);
    expect([pm.next(), pm.next(), pm.next()]).toEqual([1422014746, 456328559, 849987676]);
  });

  it("draws the same stage every time, and lower rungs hide only crates still to come", () => {
    const a = content();
    expect(content().swarm).toEqual(a.swarm);
    expect(a.planks).toHaveLength(16);
    expect(a.swarm).toHaveLength(40);
    for (const c of a.swarm) {
      expect(c.entry).toBeGreaterThanOrEqual(0.55);
      expect(c.entry).toBeLessThanOrEqual(1.35);
      expect(c.release).toBeGreaterThanOrEqual(5.5);
      expect(c.release).toBeLessThanOrEqual(6.1);
    }
    const all = keptCrates(a.swarm, 40, 0);
    const t = 0.9;
    const entered = a.swarm.map((c, i) => [c, i] as const).filter(([c]) => t >= c.entry - 0.05).map(([, i]) => i);
    const low = keptCrates(a.swarm, 20, t, all);
    for (const i of entered) expect(low.has(i)).toBe(true);
    expect(low.size).toBe(Math.max(20, entered.length));
    const waiting = [...low].filter((i) => !entered.includes(i)).map((i) => a.swarm[i]!.entry);
    const dropped = a.swarm.filter((_, i) => !low.has(i)).map((c) => c.entry);
    if (waiting.length && dropped.length) expect(Math.max(...waiting)).toBeLessThanOrEqual(Math.min(...dropped));
  });
});

describe("dust", () => {
  it("reaches the same state by a jump as by a run, and replays from 0 when going back", () => {
    const swarm = content().swarm;
    const run = new Dust(0.1, swarm);
    for (let t = 0; t <= 8.45; t += 1 / 60) run.jump(t);
    run.jump(8.45);
    const jumped = new Dust(0.1, swarm);
    jumped.jump(3);
    jumped.jump(8.45);
    expect(jumped.position).toEqual(run.position);
    expect(jumped.age).toEqual(run.age);
    const fresh = new Dust(0.1, swarm);
    fresh.jump(2);
    jumped.jump(2);
    expect(jumped.time).toBeCloseTo(2, 9);
    expect(jumped.position).toEqual(fresh.position);
    // The puff is born during the landing's vibration.
    const born = (d: Dust) => [...d.age.slice(d.base)].filter((a) => a >= 0).length;
    expect(born(fresh)).toBe(0);
    expect(born(run)).toBeGreaterThan(0);
  });
});
