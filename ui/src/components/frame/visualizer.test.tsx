// The top bar's level trace draws only what changes its picture, and leaves
// the frame right after a key or a press to the page.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { sizeEveryBox } from "../../mock/mount";

const levels = vi.hoisted(() => ({ now: { low: 0, mid: 0, high: 0, level: 0 } }));
vi.mock("../../audio/hooks", () => ({ useAudioAnalyser: () => "active" }));
vi.mock("../../audio/audioGraph", () => ({ readLevels: () => levels.now }));
vi.mock("../../theme/useReducedMotion", () => ({ useReducedMotion: () => false }));

import { TopBarVisualizer } from "./TopBarVisualizer";

// Animation frames the test runs itself, each at a time it names; the trace's
// canvas drawing recorded as the widths of the columns each frame added.
let frames: FrameRequestCallback[] = [];
let clock = 1000;
const shifts: number[] = [];
function frame(at: number) {
  clock = at;
  const due = frames;
  frames = [];
  act(() => due.forEach((f) => f(at)));
}

beforeEach(() => {
  sizeEveryBox(200, 28);
  frames = [];
  shifts.length = 0;
  clock = 1000;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => (frames.push(f), frames.length));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
  const ctx = {
    save() {},
    restore() {},
    clearRect() {},
    fillRect() {},
    drawImage(_: unknown, x: number) {
      if (x < 0) shifts.push(-x);
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const PER_COLUMN = 1000 / 60;
const loud = { low: 0.5, mid: 0.5, high: 0.5, level: 0.5 };
const silent = { low: 0, mid: 0, high: 0, level: 0 };

describe("the top bar's level trace", () => {
  it.each([
    ["a key", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown" }))],
    ["a press", () => window.dispatchEvent(new Event("pointerdown"))],
  ])("leaves the frame just after %s to the page, and draws its columns in the next", (_, input) => {
    levels.now = loud;
    render(<TopBarVisualizer />);
    const at = (i: number) => 1000 + i * PER_COLUMN + 1;
    for (let i = 1; i <= 5; i++) frame(at(i));
    const before = shifts.length;
    expect(before).toBeGreaterThan(2);
    clock = at(5.5);
    input();
    frame(at(6));
    expect(shifts).toHaveLength(before);
    frame(at(7));
    // The skipped frame's columns with its own, in one shift.
    expect(shifts.slice(before)).toHaveLength(1);
    expect(shifts.at(-1)).toBeGreaterThanOrEqual(2);
  });

  it("stops shifting a picture gone blank in silence, and draws again with the next sound", () => {
    levels.now = loud;
    render(<TopBarVisualizer />);
    let i = 0;
    const run = (n: number) => {
      for (const end = i + n; i < end; ) frame(1000 + ++i * PER_COLUMN + 1);
    };
    run(10);
    levels.now = silent;
    // 200 pixels of silence blank the whole strip (a few more for the columns' rounding); a second more shifts nothing.
    run(210);
    const blanked = shifts.length;
    run(60);
    expect(shifts.length).toBe(blanked);
    levels.now = loud;
    run(3);
    expect(shifts.length).toBe(blanked + 3);
  });
});
