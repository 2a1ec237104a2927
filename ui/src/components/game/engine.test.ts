import { afterEach, describe, expect, it } from "vitest";
import { airTime, BEST_KEY, difficulty, draw, generate, newGame, readBest, recolour, start, step, storeBest, xorshift32, type GameState, type Platform } from "./engine";

const none = { left: false, right: false };

/** A game in play with only the given platforms, the player falling onto them. */
function falling(platforms: Platform[], player: Partial<GameState["player"]>): GameState {
  const g = newGame(0, 7);
  return { ...g, status: "playing", platforms, ladder: { x: 80, y: -1000, travel: 0 }, player: { x: 100, y: 100, vx: 0, vy: 200, ...player } };
}

afterEach(() => localStorage.clear());

describe("the game's step", () => {
  it("a cracked platform breaks and the player falls on", () => {
    const g = step(falling([{ id: 1, x: 80, y: 102, kind: "cracked", broke: null }], { y: 100 }), none, 1 / 30);
    expect(g.player.vy).toBeGreaterThan(0);
    expect(g.platforms.find((p) => p.id === 1)?.broke).toBe(0);
  });

  it("lands on a spring or a plain platform with their velocities", () => {
    expect(step(falling([{ id: 1, x: 80, y: 102, kind: "spring", broke: null }], {}), none, 1 / 30).player).toMatchObject({ vy: -640, y: 102 });
    expect(step(falling([{ id: 1, x: 80, y: 102, kind: "normal", broke: null }], {}), none, 1 / 30).player).toMatchObject({ vy: -360, y: 102 });
  });

  it("lands across the side wrap", () => {
    // The player's right half pokes past the right edge onto a platform at the left.
    const g = step(falling([{ id: 1, x: 0, y: 102, kind: "normal", broke: null }], { x: 195 }), none, 1 / 30);
    expect(g.player.vy).toBe(-360);
  });

  it("wraps the player and does not steer with both directions held", () => {
    const g = falling([], { x: 1, vy: -100 });
    expect(step(g, { left: true, right: false }, 1 / 15).player.x).toBeCloseTo(191, 6);
    expect(step(g, { left: true, right: true }, 1 / 15).player.x).toBe(1);
  });

  it("caps a long frame and ends the game below the view", () => {
    const g = step(falling([], { y: 300, vy: 0 }), none, 5);
    expect(g.player.y).toBeCloseTo(300 + 0.5 * 900 * (1 / 15) ** 2, 6);
    expect(g.status).toBe("gameover");
  });

  it("starts by jumping and restarts with the next seed, keeping the best", () => {
    const g = start(newGame(12, 5));
    expect(g).toMatchObject({ status: "playing", player: { vy: -360 } });
    const again = start({ ...g, status: "gameover", best: 40 });
    expect(again).toMatchObject({ status: "playing", best: 40, score: 0 });
    expect(again.seed).not.toBe(g.seed);
  });
});

describe("the generator", () => {
  it("gets harder up to its limits", () => {
    expect(difficulty(0)).toMatchObject({ maxGap: 32, moving: 0, cracked: 0.1 });
    expect(difficulty(2000)).toEqual({ maxGap: 52, moving: 0.22, spring: 0.08, cracked: 0.35 });
  });

  it("xorshift32 treats a zero seed as 1 and draws in 0..1", () => {
    expect(xorshift32(0)).toBe(xorshift32(1));
    expect(xorshift32(1)).toBe(270369);
    const [, v] = draw(123456789);
    expect(v).toBeGreaterThanOrEqual(0);
    expect(v).toBeLessThan(1);
  });

  it("every rung can be reached from the one below, over many seeds and scores", () => {
    for (let seed = 1; seed <= 300; seed++) {
      for (const score of [0, 800, 3000]) {
        let g = { ...newGame(0, seed * 7919), score };
        g = generate({ ...g, cameraTop: -1500 });
        const ladder = g.platforms.filter((p) => p.kind !== "cracked");
        for (let i = 1; i < ladder.length; i++) {
          const lo = ladder[i - 1]!;
          const hi = ladder[i]!;
          const gap = lo.y - hi.y;
          expect(gap).toBeLessThanOrEqual(52 + 1e-9);
          expect(gap).toBeGreaterThanOrEqual(24);
          const slack = (lo.kind === "moving" ? 24 : 0) + (hi.kind === "moving" ? 24 : 0);
          expect(Math.abs(hi.x - lo.x) + slack).toBeLessThanOrEqual(150 * airTime(gap));
        }
      }
    }
  });
});

describe("the best score and the sprite colours", () => {
  it.each([
    [null, 0],
    ["abc", 0],
    ["-5", 0],
    ["0", 0],
    ["125", 125],
  ])("a stored best of %j reads %s", (stored, want) => {
    if (stored !== null) localStorage.setItem(BEST_KEY, stored);
    expect(readBest()).toBe(want);
  });

  it("only a higher best is stored", () => {
    storeBest(50);
    storeBest(20);
    expect(localStorage.getItem(BEST_KEY)).toBe("50");
  });

  it("keys out the corner colour and turns blue pixels into the ink, keeping others", () => {
    // key, a pixel at hue 200°, one at hue 20°
    const px = new Uint8ClampedArray([246, 241, 229, 255, 51, 170, 255, 255, 255, 85, 0, 255]);
    recolour(px, [200, 100, 50]);
    expect(px[3]).toBe(0);
    expect([...px.slice(4, 8)]).toEqual([200, 100, 50, 255]);
    expect([...px.slice(8, 12)]).toEqual([255, 85, 0, 255]);
  });
});
