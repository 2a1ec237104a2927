import { describe, expect, it } from "vitest";
import {
  actionsColumnWidth,
  collapseOrder,
  countBadgeWidth,
  fitToolbar,
  layoutColumns,
  moveInColumnOrder,
  normaliseColumnOrder,
  normaliseWeights,
  resizeColumn,
  resizeLimits,
  sharesOf,
  weightsFromPixelSizes,
  type ColumnDef,
  type ToolbarItem,
} from "./layout";

const col = (id: string, minWidth: number, defaultWidth: number, priority: number, role: ColumnDef["role"] = "sized"): ColumnDef => ({
  id,
  minWidth,
  defaultWidth,
  role,
  priority,
});

const DEFS: ColumnDef[] = [
  col("name", 120, 272, 0, "flex"),
  col("version", 48, 100, 4),
  col("tempo", 42, 104, 1),
  col("sig", 42, 64, 8),
  col("key", 48, 112, 2),
  col("tracks", 42, 96, 9),
  col("missing", 42, 96, 7),
  col("modified", 48, 104, 3),
  col("actions", 188, 188, 0, "pinned-end"),
];
const ALL = DEFS.map((d) => d.id);
const sum = (w: Record<string, number>, ids: string[]) => ids.reduce((s, id) => s + (w[id] ?? 0), 0);

describe("layoutColumns", () => {
  it.each([
    // width, visible, expected dropped, overflowing
    [0, ["a", "b"], ["b"], true],
    [250, ["a", "b", "c"], ["b"], false],
    [90, ["a", "b", "c"], ["b", "c"], true],
    [1000, ["a", "b", "c"], [], false],
  ])("width %d over %j drops %j", (width, visible, dropped, overflowing) => {
    const defs = [col("a", 100, 150, 0), col("b", 100, 150, 2), col("c", 100, 150, 1)];
    const r = layoutColumns(width, defs, { visible });
    expect(r.dropped).toEqual(dropped);
    expect(r.overflowing).toBe(overflowing);
    if (overflowing) for (const id of r.order) expect(r.widths[id]).toBe(100);
    else expect(sum(r.widths, r.order)).toBe(width);
  });

  it("three columns of minimum 100 in 250 with priorities 0, 2, 1 drop the 2 and share 250", () => {
    const defs = [col("a", 100, 100, 0), col("b", 100, 100, 2), col("c", 100, 100, 1)];
    const r = layoutColumns(250, defs, { visible: ["a", "b", "c"] });
    expect(r.dropped).toEqual(["b"]);
    expect(r.widths).toEqual({ a: 125, c: 125 });
  });

  it("drops by priority as the room narrows, pinned column last at its default", () => {
    const drops: string[][] = [];
    for (const w of [1400, 900, 700, 600, 560, 520]) drops.push(layoutColumns(w, DEFS, { visible: ALL }).dropped);
    expect(drops.at(-1)!.slice(0, 3)).toEqual(["tracks", "sig", "missing"]);
    for (let i = 1; i < drops.length; i++) expect(drops[i]!.slice(0, drops[i - 1]!.length)).toEqual(drops[i - 1]);
    const r = layoutColumns(900, DEFS, { visible: ALL });
    expect(r.order.at(-1)).toBe("actions");
    expect(r.widths.actions).toBe(188);
  });

  it("widths add up exactly to the room for awkward widths; no column below its minimum", () => {
    for (let w = 700; w < 1500; w += 37) {
      const r = layoutColumns(w, DEFS, { visible: ALL });
      const body = r.order.filter((id) => id !== "actions");
      expect(sum(r.widths, body)).toBe(w - 188);
      for (const d of DEFS) if (d.id in r.widths) expect(r.widths[d.id]).toBeGreaterThanOrEqual(d.minWidth);
    }
  });

  it("follows the given order, then visible ids missing from it, skipping duplicates and unknown ids", () => {
    const r = layoutColumns(2000, DEFS, { visible: ["name", "key", "tempo", "ghost", "key", "actions"], order: ["tempo", "name", "actions"] });
    expect(r.order).toEqual(["tempo", "name", "key", "actions"]);
  });

  it("saved weights set the proportions; unsaved columns keep their default proportion", () => {
    const defs = [col("a", 10, 100, 0), col("b", 10, 100, 1), col("c", 10, 200, 1)];
    const r = layoutColumns(1000, defs, { visible: ["a", "b", "c"], weights: { a: 0.75, b: 0.25 } });
    // c is unsaved: 200 × (1 / 200) = 1 against a + b = 1, so it takes half.
    expect(r.widths).toEqual({ a: 375, b: 125, c: 500 });
  });

  it("a column whose share falls below its minimum takes the minimum and the rest share what is left", () => {
    const defs = [col("a", 10, 100, 0), col("b", 200, 100, 0)];
    const r = layoutColumns(300, defs, { visible: ["a", "b"], weights: { a: 0.9, b: 0.1 } });
    expect(r.widths).toEqual({ a: 100, b: 200 });
  });
});

describe("resizeColumn and resizeLimits", () => {
  const order = ["a", "b", "c", "d"];
  const mins = { a: 50, b: 50, c: 50, d: 50 };

  it("growing takes from the columns after first, then from those before", () => {
    const w = { a: 200, b: 100, c: 60, d: 60 };
    const r = resizeColumn(w, order, "b", 50, mins);
    expect(sum(r, ["c", "d"])).toBeCloseTo(100);
    expect(r.b).toBeCloseTo(150);
    expect(r.a).toBeCloseTo(170);
    expect(sum(r, order)).toBeCloseTo(420);
  });

  it("shrinking the last column gives its pixels to the columns before it", () => {
    const w = { a: 100, b: 100, c: 100, d: 100 };
    const r = resizeColumn(w, order, "d", -30, mins);
    expect(r.d).toBe(70);
    expect(sum(r, ["a", "b", "c"])).toBeCloseTo(330);
    expect(r.c).toBeCloseTo(110);
  });

  it("shrinking stops at the minimum and feeds the columns after it", () => {
    const r = resizeColumn({ a: 60, b: 100 }, ["a", "b"], "a", -40, { a: 50, b: 50 });
    expect(r).toEqual({ a: 50, b: 110 });
  });

  it.each([
    ["zero delta", 0, "a"],
    ["not a number", Number.NaN, "a"],
    ["unknown column", 10, "zz"],
  ])("changes nothing for %s", (_n, delta, id) => {
    const w = { a: 100, b: 100 };
    expect(resizeColumn(w, ["a", "b"], id, delta, { a: 50, b: 50 })).toBe(w);
  });

  it("fixed columns neither give nor take; a lone column cannot move", () => {
    const w = { a: 100, b: 100, x: 100 };
    expect(resizeColumn(w, ["a", "x"], "a", 20, { a: 50, x: 50 }, ["x"])).toBe(w);
    expect(resizeLimits(w, ["a", "x"], "a", { a: 50, x: 50 }, ["x"])).toEqual({ grow: 0, shrink: 0 });
    expect(resizeLimits({ a: 200, b: 100, c: 60, d: 60 }, order, "b", mins)).toEqual({ grow: 170, shrink: 50 });
  });
});

describe("weights and column order", () => {
  it.each([
    [{ name: 0.5, tempo: 0.5 }, { name: 0.5, tempo: 0.5 }],
    [{ name: 3, tempo: 1 }, { name: 0.75, tempo: 0.25 }],
    [{ name: 1 }, {}],
    [{ name: 1, actions: 1 }, {}],
    [{ name: -1, tempo: 2, ghost: 4, key: Number.NaN }, {}],
    [null, {}],
  ])("normaliseWeights(%j) = %j", (input, out) => {
    expect(normaliseWeights(input, DEFS)).toEqual(out);
  });

  it("single-column weights are ignored by the layout", () => {
    const plain = layoutColumns(1200, DEFS, { visible: ALL });
    expect(layoutColumns(1200, DEFS, { visible: ALL, weights: normaliseWeights({ name: 1 }, DEFS) }).widths).toEqual(plain.widths);
  });

  it("shares and migrated pixel sizes", () => {
    expect(sharesOf({ a: 100, b: 300, c: 0, x: 50 }, ["x"])).toEqual({ a: 0.25, b: 0.75 });
    expect(sharesOf({})).toEqual({});
    expect(weightsFromPixelSizes({ name: 300, tempo: 100, actions: 188, ghost: 5 }, DEFS)).toEqual({ name: 0.75, tempo: 0.25 });
  });

  it.each([
    [["tempo", "actions", "name", "tempo", "ghost"], ["name", "tempo", "version", "sig", "key", "tracks", "missing", "modified", "actions"]],
    ["garbage", ALL],
  ])("normaliseColumnOrder(%j)", (order, out) => {
    expect(normaliseColumnOrder(order, DEFS)).toEqual(out);
  });

  it("moves one entry, keeping name first and actions last", () => {
    expect(moveInColumnOrder(ALL, 1, 3, DEFS).slice(0, 4)).toEqual(["name", "tempo", "sig", "version"]);
    expect(moveInColumnOrder(ALL, 2, 0, DEFS)[0]).toBe("name");
    expect(moveInColumnOrder(ALL, 1, 99, DEFS)).toEqual(ALL);
  });
});

describe("toolbar fitting", () => {
  const chip = (id: string, priority: number, full: number, compact?: number): ToolbarItem => ({
    id,
    kind: "chip",
    priority,
    fullWidth: full,
    compactWidth: compact,
  });
  const items = [chip("key", 0, 70, 36), chip("folder", 1, 86, 52), chip("status", 2, 87, 53), chip("version", 3, 118, 59)];

  it("small formulas", () => {
    expect([0, -3, 1, 9, 10, 1234].map(countBadgeWidth)).toEqual([0, 0, 27, 27, 34, 48]);
    expect(actionsColumnWidth(5, "default", 24)).toBe(188);
    expect(actionsColumnWidth(5, "compact", 24)).toBe(168);
    expect(actionsColumnWidth(0, "default", 24)).toBe(24);
  });

  it("collapse order: chips before toggle groups, higher priority first, later first on ties", () => {
    const its: ToolbarItem[] = [
      { id: "g", kind: "toggleGroup", priority: 9, fullWidth: 10 },
      chip("a", 1, 10),
      chip("b", 1, 10),
      chip("c", 0, 10),
    ];
    expect(collapseOrder(its).map((x) => x.id)).toEqual(["b", "a", "c", "g"]);
  });

  it("everything fits: search grows into spare room up to its maximum", () => {
    const r = fitToolbar(2000, items, { hasSearch: true, searchMax: 420, fixedWidth: 100 });
    expect(r.collapsed).toEqual([]);
    expect(r.compact.size).toBe(0);
    expect(r.searchWidth).toBe(420);
    expect(r.overflowing).toBe(false);
    expect(r.widths).toEqual({ key: 70, folder: 86, status: 87, version: 118 });
    const tight = fitToolbar(240 + 70 + 86 + 87 + 118 + 4 * 8 + 30, items, { hasSearch: true, searchMax: 420 });
    expect(tight.searchWidth).toBe(270);
  });

  it.each([
    // width, collapsed, compact, overflowing
    [700, [], [], false],
    [560, [], ["version", "status", "folder", "key"], false],
    [340, ["version", "status"], ["version", "status", "folder", "key"], false],
    [250, ["version", "status", "folder"], ["version", "status", "folder", "key"], false],
    [150, ["version", "status", "folder", "key"], ["version", "status", "folder", "key"], true],
  ])("at %d collapses %j and draws %j compact", (width, collapsed, compact, overflowing) => {
    const r = fitToolbar(width, items, { hasSearch: true, menuWidth: 40 });
    expect(r.collapsed).toEqual(collapsed);
    expect([...r.compact].sort()).toEqual([...compact].sort());
    expect(r.overflowing).toBe(overflowing);
    expect(Object.keys(r.widths).sort()).toEqual(items.map((i) => i.id).filter((id) => !collapsed.includes(id)).sort());
  });

  it("one pixel short of the full forms squeezes the bar into compact forms without collapsing", () => {
    const r = fitToolbar(240 + 70 + 86 + 87 + 118 + 4 * 8 - 1, items, { hasSearch: true, menuWidth: 40 });
    expect(r.collapsed).toEqual([]);
    expect(r.compact.size).toBe(4);
    expect(r.searchWidth).toBeLessThan(240);
    expect(r.searchWidth).toBeGreaterThan(140);
  });

  it("falls back to the icon form of the fixed controls, then overflows", () => {
    const opts = { hasSearch: true, fixedWidth: 300, menuWidth: 40, fixedIcon: { full: 250, icon: 60 } };
    const r = fitToolbar(260, items, opts);
    expect(r.fixedIconForm).toBe(true);
    expect(r.overflowing).toBe(false);
    const tiny = fitToolbar(100, items, opts);
    expect(tiny.overflowing).toBe(true);
    expect(tiny.collapsed.length).toBe(4);
    expect(fitToolbar(Number.NaN, [], {}).overflowing).toBe(false);
  });
});
