import { beforeEach, describe, expect, it } from "vitest";
import type { RankedPluginDto } from "../../core/dto";
import { bySource, filterPlugins, installState, landingFor, pluginCountLine, scoreText, sortPlugins, type PluginFilters } from "./model";
import { PLUGINS_STORAGE_KEY, readPluginsRecord, usePluginsTableStore } from "./store";

const row = (over: Partial<RankedPluginDto>): RankedPluginDto => ({
  plugin_id: 1,
  dev_identifier: "x",
  name: "X",
  vendor: "V",
  version: null,
  format: "vst3",
  is_native: false,
  is_instrument: false,
  installed: true,
  project_count: 1,
  instance_count: 1,
  score: 1,
  last_used: null,
  starred: false,
  hidden: false,
  has_note: false,
  note: null,
  ...over,
});
const ANY: PluginFilters = { kind: "all", source: "all", format: "all", installed: "all" };

describe("plugins list in the page", () => {
  it("sorts with the locale, and puts empty values last in both directions", () => {
    const rows = [row({ plugin_id: 1, name: "éclair", format: "" }), row({ plugin_id: 2, name: "Bass", format: "au" }), row({ plugin_id: 3, name: "echo", format: "vst3" })];
    const ids = (sort: "plugin" | "format", dir: "asc" | "desc") => sortPlugins(rows, sort, dir).map((r) => r.plugin_id);
    expect(ids("plugin", "asc")).toEqual([2, 3, 1]);
    expect(ids("plugin", "desc")).toEqual([1, 3, 2]);
    expect(ids("format", "asc")).toEqual([2, 3, 1]);
    expect(ids("format", "desc")).toEqual([3, 2, 1]);
  });

  it("filters by source, kind, a stored format the rows no longer offer, installed and text", () => {
    const rows = [
      row({ plugin_id: 1, is_native: true, format: "native", is_instrument: true }),
      row({ plugin_id: 2, format: "au", installed: false, note: "sidechain trick" }),
      row({ plugin_id: 3, format: "vst3", is_instrument: true }),
    ];
    const cases: [Partial<PluginFilters>, string, number[]][] = [
      [{ source: "native" }, "", [1]],
      [{ source: "third_party" }, "", [2, 3]],
      [{ kind: "instruments" }, "", [1, 3]],
      [{ source: "third_party", format: "clap" }, "", [2, 3]],
      [{ format: "au" }, "", [2]],
      [{ installed: "missing" }, "", [2]],
      [{ installed: "installed" }, "", [1, 3]],
      [{}, "SIDECHAIN", [2]],
    ];
    for (const [f, text, ids] of cases) expect(filterPlugins(rows, { ...ANY, ...f }, text).map((r) => r.plugin_id), JSON.stringify(f)).toEqual(ids);
    expect(bySource(rows, "all").formats).toEqual(["au", "native", "vst3"]);
  });

  it("lands on a hidden target by widening only the filters that hide it", () => {
    const target = row({ format: "au", is_instrument: true });
    expect(landingFor(target, { kind: "effects", source: "native", format: "all", installed: "all" }, [])).toEqual({ kind: "all", source: "all" });
    expect(landingFor(target, { ...ANY, source: "third_party", format: "vst3" }, ["au", "vst3"])).toEqual({ format: "all" });
    expect(landingFor(target, { ...ANY, source: "third_party" }, ["au"])).toEqual({});
  });

  it("counts with the source's noun", () => {
    expect(pluginCountLine(1, "native", 10, 10)).toBe("1 Ableton device");
    expect(pluginCountLine(12, "third_party", 600, 800)).toBe("12 third-party plugins · top 600");
    expect(pluginCountLine(3, "all", 3, 3)).toBe("3 plugins");
  });
});

describe("plugins table store", () => {
  beforeEach(() => {
    localStorage.clear();
    usePluginsTableStore.setState(usePluginsTableStore.getInitialState());
  });

  it("cleans a stored record: unknown values fall back, a format text is kept", () => {
    const cases: [Record<string, unknown>, number, Record<string, unknown>][] = [
      [{ kind: "synths", source: "cloud", installed: 3, format: 7, sort: "vendor", dir: "up" }, 2, { kind: "all", source: "third_party", installed: "all", format: "all", sort: "projects", dir: "desc" }],
      [{ kind: "effects", source: "native", format: "clap", sort: "format", dir: "asc", columnVisibility: { usage: false } }, 2, { kind: "effects", source: "native", format: "clap", sort: "format", dir: "asc", columnVisibility: { usage: false } }],
      [{ columnVisibility: { usage: false }, columnSizing: { plugin: 300, usage: 100 } }, 0, { columnVisibility: {}, layoutMode: "auto" }],
    ];
    for (const [stored, version, want] of cases) expect(readPluginsRecord(stored, version)).toMatchObject(want);
    expect(Object.keys(readPluginsRecord({ columnSizing: { plugin: 300, usage: 100 } }, 0).columnWeights).length).toBeGreaterThan(0);
  });

  it("switching the source resets the format and drops its landing; sorting turns to name without Projects", () => {
    const s = usePluginsTableStore.getState();
    s.setFormat("au");
    s.settleLanding({ source: "all", format: "all", kind: "all" });
    s.setSource("native");
    expect(usePluginsTableStore.getState()).toMatchObject({ source: "native", format: "all", landing: { kind: "all" } });
    usePluginsTableStore.getState().setColumnVisibility({ projects: false });
    expect(usePluginsTableStore.getState()).toMatchObject({ sort: "plugin", dir: "asc" });
    usePluginsTableStore.getState().setSort("instances");
    expect(usePluginsTableStore.getState().dir).toBe("desc");
  });

  it("never saves the landing overrides, the text or the playlist source", () => {
    const s = usePluginsTableStore.getState();
    s.setText("serum");
    s.settleLanding({ source: "all" });
    s.setPlaylistSource("native");
    s.setKind("effects");
    const saved = JSON.parse(localStorage.getItem(PLUGINS_STORAGE_KEY)!);
    expect(saved.version).toBe(2);
    expect(saved.state).toMatchObject({ kind: "effects", source: "third_party" });
    expect(saved.state).not.toHaveProperty("landing");
    expect(saved.state).not.toHaveProperty("text");
    expect(saved.state).not.toHaveProperty("playlistSource");
  });
});

describe("what the inspector says of a plug-in", () => {
  it.each([
    [false, true, "installed"],
    [false, false, "missing"],
    [false, null, "unknown"],
    [true, null, "included"],
    [true, true, "included"],
  ] as const)("native %s, installed %s reads as %s", (is_native, installed, state) => {
    expect(installState(row({ is_native, installed }))).toBe(state);
  });

  it("writes the score in the producer's number format, without trailing zeros", () => {
    // No trailing zeros to read past: 8, not 8.00.
    expect(scoreText(8)).toBe("8");
    expect(scoreText(7.25)).toBe((7.3).toLocaleString());
    expect(scoreText(1234.567)).toBe((1234.6).toLocaleString());
  });
});
