import { describe, expect, it } from "vitest";
import { chainMenuEntries, pluginMenuEntries, presetMenuEntries, projectMenuEntries, rowKeyTarget, sampleMenuEntries, shortcutAria, shortcutGlyphs, type MenuEntry } from "./menus";
import { REVEAL } from "../../core/platform";

const disabled = (entries: MenuEntry[]) => entries.filter((e) => e.type === "item" && e.disabled).map((e) => (e.type === "item" ? e.id : ""));

describe("row keys", () => {
  it.each([
    ["ArrowDown", -1, 8, 0],
    ["ArrowUp", -1, 8, 0],
    ["ArrowDown", 7, 8, 7],
    ["ArrowUp", 3, 8, 2],
    ["Home", 5, 8, 0],
    ["End", 2, 8, 7],
    ["PageDown", 4, 8, 7],
    ["PageDown", 4, 30, 14],
    ["PageUp", 4, 30, 0],
    ["PageUp", 25, 30, 15],
    ["ArrowDown", 0, 0, null],
    ["x", 2, 8, null],
  ])("%s from %d of %d → %s", (key, index, count, out) => {
    expect(rowKeyTarget(key, index, count)).toBe(out);
  });
});

describe("shortcuts", () => {
  it.each([
    ["CmdOrCtrl+Down", "⌘↓", "Meta+ArrowDown", "Ctrl+↓", "Control+ArrowDown"],
    ["Shift+Alt+Ctrl+Enter", "⌃⌥⇧↩", "Control+Alt+Shift+Enter", "Ctrl+Alt+Shift+Enter", "Control+Alt+Shift+Enter"],
    ["Cmd+Space", "⌘Space", "Meta+Space", "Super+Space", "Meta+Space"],
    ["Option+k", "⌥K", "Alt+k", "Alt+K", "Alt+k"],
    ["Escape", "⎋", "Escape", "Esc", "Escape"],
  ])("%s shows %s (%s) on a Mac and %s (%s) elsewhere", (acc, glyphs, aria, words, wordsAria) => {
    expect([shortcutGlyphs(acc, true), shortcutAria(acc, true)]).toEqual([glyphs, aria]);
    expect([shortcutGlyphs(acc, false), shortcutAria(acc, false)]).toEqual([words, wordsAria]);
  });
});

describe("row menus", () => {
  const project = { status: "ok", main_set_path: "/a/b.als", finished: false, hidden: false };
  it("projects: open needs a set unless online only; the shortcut shows on the selected row only", () => {
    expect(disabled(projectMenuEntries({ ...project, main_set_path: null }, false))).toEqual(["open"]);
    expect(disabled(projectMenuEntries({ ...project, status: "cloud_only", main_set_path: null }, false))).toEqual([]);
    const sel = projectMenuEntries(project, true)[0]!;
    const other = projectMenuEntries(project, false)[0]!;
    expect(sel.type === "item" && sel.shortcut).toBe("CmdOrCtrl+Down");
    expect(other.type === "item" && other.shortcut).toBeFalsy();
    const labels = projectMenuEntries({ ...project, finished: true, hidden: true }, false).map((e) => (e.type === "separator" ? "—" : e.label));
    expect(labels).toEqual(["Open in Live", "—", "Add to playlist", "Unmark finished", "Unhide", "—", REVEAL, "Copy path"]);
  });

  it.each([
    ["sample without a path", sampleMenuEntries({ resolved_path: null, exists_on_disk: null }), ["play", "reveal", "copy"]],
    ["sample off disk", sampleMenuEntries({ resolved_path: "/s.wav", exists_on_disk: false }), ["play"]],
    ["Live's own device", pluginMenuEntries({ is_native: true }), ["reveal", "vendor"]],
    ["preset of another synth, missing", presetMenuEntries({ resolved_path: "/p", file_state: "missing", plugin_key: "vst3:diva" }), ["reveal", "serum"]],
    ["Serum preset on disk", presetMenuEntries({ resolved_path: "/p", file_state: "on_disk", plugin_key: "vst3:Serum 2" }), []],
  ])("%s disables %j", (_n, entries, out) => {
    expect(disabled(entries)).toEqual(out);
  });

  it("chains", () => {
    expect(chainMenuEntries(true).map((e) => e.type === "item" && e.destructive === true)).toEqual([true, false, false]);
    expect(chainMenuEntries(false).map((e) => e.type === "item" && e.id)).toEqual(["install"]);
  });
});
