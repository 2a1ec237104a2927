import { describe, expect, it } from "vitest";
import { displayName, formatAgo, formatBytes, formatDay, formatSize, shortenPath } from "./format";

describe("formatting", () => {
  it.each([
    [null, "never"],
    [1000 - 30, "just now"],
    [1000 - 59, "just now"],
    [1000 - 600, "10 min ago"],
    [1000 - 3600, "1 h ago"],
    [1000 - 47 * 3600, "47 h ago"],
    [1000 - 48 * 3600, "2 days ago"],
    [1000 - 72 * 3600, "3 days ago"],
  ])("formatAgo(%s)", (at, out) => {
    expect(formatAgo(at, 1000 * 1000)).toBe(out);
  });

  it.each([
    [null, "—"],
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [1_234_567, "1.2 MB"],
    [5_000_000_000_000, "5000.0 GB"],
  ])("formatBytes(%s)", (n, out) => expect(formatBytes(n)).toBe(out));

  it.each([
    [null, "—"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1_234_567, "1.2 MB"],
    [123_456_789, "123 MB"],
    [99_950, "100 KB"],
    [2_500_000_000_000, "2.5 TB"],
  ])("formatSize(%s)", (n, out) => expect(formatSize(n)).toBe(out));

  it.each([
    ["/a/b/c", 3, "/a/b/c"],
    ["/a/b/c/d", 3, "…/b/c/d"],
    ["", 3, "—"],
  ])("shortenPath(%s, %s)", (p, n, out) => expect(shortenPath(p, n)).toBe(out));

  it.each([
    ["Kick 808.wav", "Kick 808.wav"],
    ["song\u202Eavw.exe", "song⟨U+202E⟩avw.exe"],
    ["a\u202Ab\u202Bc\u202Cd\u202De", "a⟨U+202A⟩b⟨U+202B⟩c⟨U+202C⟩d⟨U+202D⟩e"],
    ["\u2066x\u2067y\u2068z\u2069", "⟨U+2066⟩x⟨U+2067⟩y⟨U+2068⟩z⟨U+2069⟩"],
    ["\u200Eleft\u200Fright\u061C", "⟨U+200E⟩left⟨U+200F⟩right⟨U+061C⟩"],
    // Right-to-left letters themselves are names, not controls.
    ["שיר.wav", "שיר.wav"],
    ["Café \u200D joiner", "Café \u200D joiner"],
  ])("displayName(%j)", (name, out) => {
    expect(displayName(name)).toBe(out);
  });
});

describe("dates of files", () => {
  it("reads every file date in one style, the day written out", () => {
    const at = Date.UTC(2026, 11, 27, 12) / 1000;
    expect(formatDay(at)).toBe(new Intl.DateTimeFormat(undefined, { dateStyle: "medium" }).format(new Date(at * 1000)));
    expect(formatDay(at)).not.toMatch(/^\d+\/\d+\/\d+$/);
    expect(formatDay(null)).toBe("—");
  });
});
