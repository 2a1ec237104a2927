import { describe, expect, it } from "vitest";
import { barFraction, formatStorage, noteCounter, TAB_LABEL_MIN_WIDTH, tabsShowLabels, tempoChangesLine, versionCardText } from "./text";

const ev = (time_beats: number, bpm: number) => ({ time_beats, bpm });

describe("inspector texts", () => {
  it("shows tab labels from 331 pixels, and while the width is unknown", () => {
    expect(TAB_LABEL_MIN_WIDTH).toBe(331);
    const cases: [number | null, boolean][] = [
      [340, true],
      [331, true],
      [330, false],
      [320, false],
      [null, true],
    ];
    for (const [w, labels] of cases) expect(tabsShowLabels(w), String(w)).toBe(labels);
  });

  it("writes the tempo-change line", () => {
    const cases: [ReturnType<typeof ev>[], number, string][] = [
      [[ev(-1, 120), ev(64, 128)], 1, "120.0 → 128.0 (1 change)"],
      [[ev(-1, 120), ev(16, 124), ev(32, 128)], 2, "Start 120.0 → 5:1 124.0 → 9:1 128.0 (2 changes)"],
      [[ev(-1, 120), ev(16, 124), ev(32, 126), ev(48, 90)], 3, "Start 120.0 → 5:1 124.0 … 13:1 90.0 (3 changes)"],
    ];
    for (const [events, changes, line] of cases) expect(tempoChangesLine(events, changes, "4/4")).toBe(line);
  });

  it("writes the Version card", () => {
    const cases: [string | null, string][] = [
      ["Ableton Live 12.1.5", "Live 12.1"],
      ["Live 11.3.21", "Live 11.3"],
      ["Live 9", "Live 9"],
      ["Bitwig 5.0", "Bitwig 5.0"],
      ["", "—"],
      [null, "—"],
    ];
    for (const [stored, shown] of cases) expect(versionCardText(stored)).toBe(shown);
  });

  it("fills bars against the largest value, which counts as at least 1", () => {
    const cases: [number, number, number][] = [
      [3, 6, 0.5],
      [0, 0, 0],
      [1, 0, 1],
      [6, 6, 1],
    ];
    for (const [v, max, f] of cases) expect(barFraction(v, max)).toBe(f);
  });

  it("counts a note's characters only near the limit, and sizes storage", () => {
    expect(noteCounter(9499)).toBeNull();
    expect(noteCounter(9500)).toBe(`${(9500).toLocaleString()} / ${(10000).toLocaleString()}`);
    const sizes: [number | null, string][] = [
      [999, "999 B"],
      [1000, "1 KB"],
      [1_250_000, "1.3 MB"],
      [123_400_000, "123 MB"],
      [2_000_000_000_000, "2 TB"],
      [null, "—"],
    ];
    for (const [b, s] of sizes) expect(formatStorage(b)).toBe(s);
  });
});
