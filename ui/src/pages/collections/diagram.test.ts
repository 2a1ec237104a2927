import { describe, expect, it } from "vitest";
import type { CatalogueDeviceDto, CataloguePluginDto } from "../../core/dto";
import { initials, layoutChainDiagram, liveIcon, rackTitle, tileLabel, tileView } from "./diagram";

const eq: CatalogueDeviceDto = { device: "live", class: "Eq8", name: "EQ Eight" };
const verb: CatalogueDeviceDto = { device: "plugin", key: "vst3:verb" };
const plugins: CataloguePluginDto[] = [{ key: "vst3:verb", name: "Glass Verb", vendor: "Lumen", format: "VST3", have: "other_format", other_formats: ["AU", "VST2"], has_page: false }];
const two = { chains: [{ name: null, devices: [eq, verb] }] };

describe("laying out a chain", () => {
  it("puts two blocks on one row with a link between them", () => {
    const l = layoutChainDiagram(two, "Chain", plugins, 960);
    expect(l).toMatchObject({ width: 416, height: 96, rows: 1, count: 2, flattened: false });
    expect(l.tiles.map((t) => [t.n, t.x, t.y, t.w, t.h, t.row])).toEqual([
      [1, 64, 4, 132, 88, 0],
      [2, 220, 4, 132, 88, 0],
    ]);
    expect(l.pills).toEqual([
      { text: "In", x: 4, y: 36, w: 36, h: 24 },
      { text: "Out", x: 376, y: 36, w: 36, h: 24 },
    ]);
    expect(l.wires).toEqual([
      { kind: "link", points: [[196, 48], [220, 48]], arrow: true },
      { kind: "link", points: [[40, 48], [64, 48]], arrow: true },
      { kind: "link", points: [[352, 48], [376, 48]], arrow: true },
    ]);
  });

  it("wraps at a narrow width, returning from the row's end to the next row's start", () => {
    const l = layoutChainDiagram(two, "Chain", plugins, 320);
    expect(l).toMatchObject({ width: 260, height: 220, rows: 2 });
    expect(l.tiles.map((t) => [t.x, t.y, t.row])).toEqual([
      [64, 4, 0],
      [64, 128, 1],
    ]);
    expect(l.wires.find((w) => w.kind === "return")).toEqual({
      kind: "return",
      arrow: true,
      points: [[196, 48], [210, 48], [210, 110], [22, 110], [22, 172], [64, 172]],
    });
    expect(l.pills[1]).toEqual({ text: "Out", x: 220, y: 160, w: 36, h: 24 });
  });

  it("makes a top level of two chains one rack named after the chain", () => {
    const l = layoutChainDiagram({ chains: [{ name: "Dry", devices: [eq] }, { name: null, devices: [verb, eq] }] }, "Alien Formant", plugins, 960);
    expect(l.racks).toHaveLength(1);
    const r = l.racks[0]!;
    expect(rackTitle(r.name, r.lanes)).toBe("Alien Formant · Audio Effect Rack · 2 chains side by side");
    expect(r).toMatchObject({ x: 64, w: 76 + 2 * 132 + 24 + 32, h: 32 + 2 * 88 + 12 + 12 });
    expect(r.labels.map((x) => x.text)).toEqual(["Dry", "Chain 2"]);
    expect(l.tiles.map((t) => [t.lane, t.x])).toEqual([
      [0, 140],
      [1, 140],
      [1, 296],
    ]);
  });

  it("flattens a rack inside a rack into its lane, and keeps an empty lane", () => {
    const nested: CatalogueDeviceDto = { device: "rack", kind: "audio-effect-rack", name: "Inner", chains: [{ name: null, devices: [verb] }, { name: null, devices: [eq] }] };
    const l = layoutChainDiagram({ chains: [{ name: null, devices: [{ device: "rack", kind: "audio-effect-rack", name: null, chains: [{ name: "A", devices: [eq, nested] }, { name: "B", devices: [] }] }] }] }, "T", plugins, 2000);
    expect(l.flattened).toBe(true);
    expect(l.racks[0]!.name).toBe("Rack");
    expect(l.tiles.map((t) => [t.view.name, t.lane, t.flat])).toEqual([
      ["EQ Eight", 0, false],
      ["Glass Verb", 0, true],
      ["EQ Eight", 0, true],
    ]);
    // The empty lane runs a bus straight from the left bus to the right one.
    const left = l.racks[0]!.x + 12;
    expect(l.wires.some((w) => w.kind === "bus" && w.points[0]![0] === left && w.points[0]![1] === w.points[1]![1] && w.points[1]![0] > left)).toBe(true);
  });
});

describe("tiles", () => {
  it("names devices and says whether this Mac has them", () => {
    expect(tileView({ device: "plugin", key: "gone" }, plugins)).toMatchObject({ name: "A plugin", availability: "missing" });
    expect(tileView({ device: "unknown" }, plugins)).toMatchObject({ name: "A device", initials: "··", availability: null });
    expect(tileLabel(1, tileView(eq, plugins))).toBe("1. EQ Eight, Ableton, Live device");
    expect(tileLabel(2, tileView(verb, plugins))).toBe("2. Glass Verb, Lumen, VST3, you have it as AU or VST2");
    expect(tileLabel(3, tileView({ device: "plugin", key: "gone" }, plugins))).toBe("3. A plugin, missing");
    expect(tileLabel(4, { ...tileView(verb, plugins), availability: "installed" })).toBe("4. Glass Verb, Lumen, VST3, installed");
    expect(tileLabel(5, tileView({ device: "unknown" }, plugins))).toBe("5. A device");
  });

  it.each([
    ["Glass Verb", "GV"],
    ["tape-warmth_2", "TW"],
    ["Pro-Q 3", "PQ"],
    ["3 Band", "BA"],
    ["Reverb", "RE"],
  ])("initials of %s are %s", (name, out) => expect(initials(name)).toBe(out));

  it("picks Live's icons by class", () => {
    expect(liveIcon("GlueCompressor")).toBe("gauge");
    expect(liveIcon("Roar")).toBe("flame");
    expect(liveIcon("Echo")).toBe("repeat");
    expect(liveIcon("SomethingNew")).toBe("audio-lines");
  });
});
