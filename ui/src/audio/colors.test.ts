import { describe, expect, it } from "vitest";
import { bandColors, GREY, mixColor, parseColor, rgbText } from "./colors";
import { bandEdges, bandLevel } from "./audioGraph";

const rgbOf = (v: string) => {
  const c = parseColor(v);
  return c ? rgbText(c) : null;
};

describe("theme colour parsing", () => {
  it.each([
    ["#f00", "rgb(255, 0, 0)"],
    ["#0f08", "rgb(0, 255, 0)"],
    ["#3366CC", "rgb(51, 102, 204)"],
    ["  #3366ccff ", "rgb(51, 102, 204)"],
    ["rgb(51, 102, 204)", "rgb(51, 102, 204)"],
    ["rgba(51 102 204 / 0.5)", "rgb(51, 102, 204)"],
    ["rgb(100% 0% 60%)", "rgb(255, 0, 153)"],
    ["color(srgb 1 0.6 0)", "rgb(255, 153, 0)"],
    ["oklab(0.628 0.2249 0.1258)", "rgb(255, 0, 0)"],
    ["oklch(62.8% 0.2577 29.23deg)", "rgb(255, 0, 0)"],
    ["OKLCH(0.628 0.2577 29.23)", "rgb(255, 0, 0)"],
    ["", null],
    ["var(--x)", null],
    ["calc(1px)", null],
    ["#12345", null],
    ["color(display-p3 1 0 0)", null],
    ["hsl(0 100% 50%)", null],
    ["rgb(1, 2)", null],
  ])("%s", (value, want) => {
    expect(rgbOf(value)).toBe(want);
  });

  it.each([
    ["lab(48.318% 53.4356 -40.1515)", "oklch(58% 0.19 324)"],
    ["lab(55.8948% 23.3377 -67.3632)", "oklch(64% 0.19 275)"],
    ["lab(90.3563% -27.0005 -14.3749)", "oklch(91% 0.09 205)"],
  ])("the built style sheet's %s is the theme's %s", (built, written) => {
    expect(rgbOf(built)).toBe(rgbOf(written));
  });

  it("greys all three bands when one does not parse, and mixes in OKLab by level", () => {
    const grey = bandColors("#ff0000", "nonsense", "#0000ff");
    expect(grey).toEqual([GREY, GREY, GREY]);
    expect(rgbText(GREY)).toBe("rgb(128, 128, 128)");

    const bands = bandColors("#ff0000", "#00ff00", "#0000ff");
    expect(mixColor(bands, [0, 0, 0])).toBe("rgb(0, 255, 0)");
    expect(mixColor(bands, [-1, 0, 0.3])).toBe("rgb(0, 0, 255)");
    expect(mixColor(bands, [0.5, 0, 0])).toBe("rgb(255, 0, 0)");
    // Equal red and blue meet in OKLab, not at sRGB's dark purple.
    expect(mixColor(bands, [1, 0, 1])).toBe("rgb(140, 83, 162)");
  });
});

describe("band levels", () => {
  it.each([
    [48_000, [2, 9, 86, 684]],
    [44_100, [2, 10, 93, 744]],
  ])("edges at %i Hz", (rate, edges) => {
    expect(bandEdges(1024, rate)).toEqual(edges);
  });

  it.each([
    [[255, 0, 0, 0, 0], 0, 5, 85 / 255],
    [[10, 200, 50, 255, 100], 0, 5, (255 + 200 + 100) / 3 / 255],
    [[0, 51, 102, 0], 1, 3, (51 + 102) / 2 / 255],
    [[9, 9, 9], 2, 2, 0],
  ])("%j from %i to %i", (bytes, start, end, want) => {
    expect(bandLevel(bytes, start, end)).toBeCloseTo(want, 6);
  });
});
