import { describe, expect, it } from "vitest";
import { parseDuration, parseEasing, parsePixels } from "./tokens";

describe("token readers", () => {
  it.each([
    [".12s", 0.12],
    ["120ms", 0.12],
    ["0.12", 0.5],
    ["", 0.5],
    ["fast", 0.5],
  ])("duration %j", (v, s) => expect(parseDuration(v, 500)).toBeCloseTo(s));

  it.each([
    ["cubic-bezier(.4,0,.2,1)", [0.4, 0, 0.2, 1]],
    ["cubic-bezier(0.32, 0.72, 0, 1)", [0.32, 0.72, 0, 1]],
    ["ease-out", [1, 2, 3, 4]],
    ["cubic-bezier(.4,0,.2)", [1, 2, 3, 4]],
    ["cubic-bezier(.4,0,,1)", [1, 2, 3, 4]],
  ])("curve %j", (v, c) => expect(parseEasing(v, [1, 2, 3, 4])).toEqual(c));

  it("reads pixels only with their unit", () => {
    expect(parsePixels("256px", 1)).toBe(256);
    expect(parsePixels("256", 1)).toBe(1);
  });
});
