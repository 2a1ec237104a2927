import { beforeEach, describe, expect, it } from "vitest";
import type { SerumCopyReportDto } from "../../core/dto";
import { presetMenuEntries } from "../../components/list/menus";
import { copyButtonText, editedDefaultsNote, landingClears, presetCountLine, reportLines, tagChipLabel, tagOptions, whereText, type PresetFilters } from "./model";
import { multiText, serumLookupNote } from "./PresetInspector";
import { PRESETS_STORAGE_KEY, readPresetsRecord, usePresetsTableStore } from "./store";
import { WORDS } from "../../core/platform";

const NONE: PresetFilters = { plugin: null, tags: [], tagMode: "all", file: "any" };

describe("preset texts", () => {
  it("names where a preset lives", () => {
    const cases: [string, string, string | null, string][] = [
      ["plugin", "factory", null, "Serum Factory"],
      ["plugin", "unknown", null, "—"],
      ["device", "user", null, "User Library"],
      ["device", "default", null, "Edited default"],
      ["device", "library", "Drum Essentials", "Drum Essentials"],
      ["device", "cloud", null, "cloud"],
    ];
    for (const [kind, place, library, text] of cases) expect(whereText({ kind, place, library })).toBe(text);
  });

  it("counts presets, edited defaults and the Serum copy", () => {
    expect(presetCountLine(420, 420, 2)).toBe("420 presets · 2 plugins");
    expect(presetCountLine(1, null, 1)).toBe("1 preset · 1 plugin");
    expect(presetCountLine(420, 17, 2)).toBe("17 of 420 presets");
    expect(editedDefaultsNote(1)).toBe("1 edited default hidden (Plugin menu)");
    expect(editedDefaultsNote(3)).toBe("3 edited defaults hidden (Plugin menu)");
    const buttons: [number, number, string][] = [
      [0, 0, "Nothing new to copy"],
      [1, 0, "Copy 1 preset"],
      [40, 5, "Copy 45 presets"],
    ];
    for (const [serum2, serum1, text] of buttons) expect(copyButtonText({ serum1, serum2 })).toBe(text);
    const report: SerumCopyReportDto = { folder: "/f", folder_parts: ["Serum 2 Presets", "User", "Quorvelle"], copied: 1, already: 0, missing: 2, needs_serum2: 1, removed: 1, kept: 2, failed: [] };
    expect(reportLines(report)).toEqual([
      "Copied 1 preset to Serum 2 Presets ▸ User ▸ Quorvelle.",
      `2 presets missing on this ${WORDS.computer} · 1 Serum 2 preset need Serum 2`,
      "1 copy no longer among your most used was removed.",
      "2 copies no longer among your most used were kept. You changed them, or a project uses them.",
    ]);
  });

  it("labels tags by where they came from, and keeps a chosen tag the options lost", () => {
    const serum = { plugin_key: "plugin:serum2", plugin_label: "Serum 2" };
    expect(tagChipLabel({ label: "Bass", tier: "user" }, serum)).toBe("Tagged Bass — you added this one");
    expect(tagChipLabel({ label: "Bass", tier: "serum" }, serum)).toBe("Tagged Bass — from Serum");
    expect(tagChipLabel({ label: "Pad", tier: "serum" }, { plugin_key: "plugin:pigments", plugin_label: "Pigments" })).toBe("Tagged Pad — from Pigments");
    expect(tagChipLabel({ label: "Lead", tier: "name" }, serum)).toBe("Tagged Lead — Quorvelle read this from the name");
    const opts = tagOptions([{ slug: "bass", label: "Bass", count: 4, vocabulary: true }], ["bass", "gone"]);
    expect(opts.map((t) => [t.slug, t.count])).toEqual([
      ["bass", 4],
      ["gone", 0],
    ]);
  });

  it("clears only the filters that hide a landing preset", () => {
    const p = { plugin_key: "live:instrument-rack", tags: [{ slug: "bass", label: "Bass", tier: "user" }], file_state: "on_disk" };
    const cases: [Partial<PresetFilters>, Partial<PresetFilters>][] = [
      [{ plugin: "live" }, {}],
      [{ plugin: "plugin:serum2" }, { plugin: null }],
      [{ tags: ["bass", "pad"], tagMode: "all" }, { tags: [] }],
      [{ tags: ["bass", "pad"], tagMode: "any" }, {}],
      [{ file: "missing" }, { file: "any" }],
      [{ file: "on_disk" }, {}],
    ];
    for (const [f, clears] of cases) expect(landingClears(p, { ...NONE, ...f }), JSON.stringify(f)).toEqual(clears);
  });

  it("offers the Serum copy only for Serum presets, and words lookups and multis", () => {
    const on = (plugin_key: string) => !presetMenuEntries({ resolved_path: "/p", file_state: "on_disk", plugin_key }).some((e) => e.type === "item" && e.id === "serum" && e.disabled);
    expect([on("plugin:serum2"), on("plugin:SERUM1"), on("plugin:pigments"), on("live:operator")]).toEqual([true, true, false, false]);
    expect(serumLookupNote({ file_found: "ambiguous", file_candidates: null, plugin_key: "plugin:serum2" })).toBe("2 files in Serum’s folders share this name, so Quorvelle doesn’t pick one");
    expect(serumLookupNote({ file_found: "name", file_candidates: null, plugin_key: "plugin:serum1" })).toContain("the set doesn’t say which file");
    expect(multiText({ multi_part: 2, multi_name: "Stack" })).toBe("Part 2 of “Stack”");
    expect(multiText({ multi_part: null, multi_name: "Stack" })).toBe("From the multi “Stack”");
    expect(multiText({ multi_part: null, multi_name: null })).toBeNull();
  });
});

describe("presets table store", () => {
  beforeEach(() => {
    localStorage.clear();
    usePresetsTableStore.setState(usePresetsTableStore.getInitialState());
  });

  it("keeps only the columns, the sort and Edited defaults across a restart", () => {
    const s = usePresetsTableStore.getState();
    s.setPlugin("plugin:serum2");
    s.setTags(["bass"]);
    s.setFile("missing");
    s.setShowHidden(true);
    s.setText("deep");
    s.setShowEditedDefaults(true);
    s.setSort("preset");
    const saved = JSON.parse(localStorage.getItem(PRESETS_STORAGE_KEY)!);
    expect(saved.version).toBe(3);
    expect(Object.keys(saved.state).sort()).toEqual(["columnVisibility", "columnWeights", "dir", "layoutMode", "showEditedDefaults", "sort"]);
    expect(saved.state).toMatchObject({ showEditedDefaults: true, sort: "preset", dir: "asc" });
  });

  it("migrates and cleans stored records", () => {
    const cases: [Record<string, unknown>, number, Record<string, unknown>][] = [
      [{ columnWeights: { preset: 0.5, plugin: 0.5 }, layoutMode: "manual", columnVisibility: { author: true } }, 2, { columnWeights: {}, layoutMode: "auto", columnVisibility: { author: false, where: false } }],
      [{ sort: "tags", dir: "sideways", showEditedDefaults: "yes", columnVisibility: [] }, 3, { sort: "projects", dir: "desc", showEditedDefaults: false, columnVisibility: { author: false, where: false } }],
      [{ sort: "last_used", dir: "asc", showEditedDefaults: true, columnVisibility: { where: true } }, 3, { sort: "last_used", dir: "asc", showEditedDefaults: true, columnVisibility: { where: true } }],
    ];
    for (const [stored, version, want] of cases) expect(readPresetsRecord(stored, version)).toMatchObject(want);
  });

  it("lands with edited defaults for the visit only, and sorts by name without Projects", () => {
    const s = usePresetsTableStore.getState();
    s.landOnPreset(7, true);
    expect(usePresetsTableStore.getState()).toMatchObject({ landingTarget: 7, landingEditedDefaults: true, showEditedDefaults: false });
    expect(JSON.parse(localStorage.getItem(PRESETS_STORAGE_KEY) ?? "{}").state?.showEditedDefaults ?? false).toBe(false);
    usePresetsTableStore.getState().setColumnVisibility({ projects: false });
    expect(usePresetsTableStore.getState()).toMatchObject({ sort: "preset", dir: "asc" });
  });
});
