import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { ArcBanner } from "./ArcBanner";
import { BannerClock, circleAt, phaseAt, placeWord, speedFor, tiltFor } from "./banner";

describe("the word's place", () => {
  const W = 1000;
  const H = 224;
  const text = 600;

  it("stays centred and whole with nothing beside it", () => {
    expect(placeWord(W, H, text, [])).toEqual({ baseline: 134, x: 500, scale: 1, size: 104 });
  });

  it("shrinks but stays centred while the scale is 0.75 or more", () => {
    const p = placeWord(W, H, text, [{ left: 24, right: 236, top: 40, bottom: 200 }]);
    expect(p.x).toBe(500);
    expect(p.scale).toBeCloseTo((500 - 260) / 300);
    expect(p.size).toBe(83.2);
  });

  it("moves between the limits when squeezed harder, never below 0.4", () => {
    const p = placeWord(W, H, text, [{ left: 24, right: 476, top: 40, bottom: 200 }]);
    expect(p.x).toBe((500 + 976) / 2);
    expect(p.scale).toBeCloseTo(476 / 600);
    expect(placeWord(W, H, text, [{ left: 24, right: 900, top: 40, bottom: 200 }]).scale).toBe(0.4);
  });

  it("ignores a child outside the text band", () => {
    expect(placeWord(W, H, text, [{ left: 24, right: 900, top: 140, bottom: 220 }]).scale).toBe(1);
  });
});

describe("circles, speed and tilt", () => {
  it("passes every circle through the common point, brighter as it grows", () => {
    for (const i of [1, 20, 50]) {
      const c = circleAt(i, 76, 0.3, 0.2, 200);
      expect(Math.min(Math.abs(c.centre - c.radius + 100), Math.abs(c.centre + c.radius + 100))).toBeLessThan(1e-6);
    }
    expect(circleAt(0, 76, 0, 0, 200)).toMatchObject({ radius: 0, brightness: 0 });
    expect(circleAt(38, 76, 0, 0, 200).straight).toBe(true);
    expect(circleAt(30, 76, 0, 0, 200).brightness).toBeGreaterThan(circleAt(10, 76, 0, 0, 200).brightness);
  });

  it("sweeps at 0.002 at 320 pixels and 0.0005 at 1440, clamped, times 1.2", () => {
    expect(speedFor(320)).toBeCloseTo(0.002);
    expect(speedFor(200)).toBeCloseTo(0.002);
    expect(speedFor(1440)).toBeCloseTo(0.0005);
    expect(speedFor(3000)).toBeCloseTo(0.0005);
    expect(speedFor(880)).toBeCloseTo(0.00125);
    expect(phaseAt(1000, 1440)).toBeCloseTo(0.6);
  });

  it("tilts 1.2 at the top to -1.2 at the bottom", () => {
    expect(tiltFor(0, 200)).toBeCloseTo(1.2);
    expect(tiltFor(100, 200)).toBeCloseTo(0);
    expect(tiltFor(200, 200)).toBeCloseTo(-1.2);
  });
});

describe("pacing", () => {
  it("draws at most one frame per 15.67 ms, counting 60 a second from 900, still while paused", () => {
    const c = new BannerClock();
    expect(c.tick(1000)).toBe(true);
    expect(c.frame).toBe(900);
    expect(c.tick(1010)).toBe(false);
    expect(c.tick(1016.7)).toBe(true);
    expect(c.frame).toBeCloseTo(901);
    c.paused = true;
    expect(c.tick(5000)).toBe(false);
    c.paused = false;
    c.tick(6000);
    expect(c.frame).toBeCloseTo(901);
    c.tick(7000);
    expect(c.frame).toBeCloseTo(961);
  });
});

describe("the banner", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("stands still while off screen and runs again once seen", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout", "Date"] });
    let seen: (entries: { isIntersecting: boolean }[]) => void = () => {};
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(cb: typeof seen) {
          seen = cb;
        }
        observe() {}
        disconnect() {}
      },
    );
    render(<ArcBanner />);
    const banner = screen.getByTestId("arc-banner");
    act(() => vi.advanceTimersByTime(1000));
    const running = Number(banner.dataset.frame);
    expect(running).toBeGreaterThan(900);
    act(() => seen([{ isIntersecting: false }]));
    act(() => vi.advanceTimersByTime(2000));
    const still = Number(banner.dataset.frame);
    expect(still - running).toBeLessThan(2);
    act(() => seen([{ isIntersecting: true }]));
    act(() => vi.advanceTimersByTime(1000));
    expect(Number(banner.dataset.frame)).toBeGreaterThan(still + 30);
  });
});
