import { beforeEach, describe, expect, it } from "vitest";
import { readProjectsRecord, useProjectsTableStore } from "./store";

const s = () => useProjectsTableStore.getState();

describe("projects table store", () => {
  beforeEach(() => {
    s().resetColumns();
    s().clearFilter();
  });

  it("sorting: a new column ascending, the same column flips", () => {
    s().setSort("tempo");
    expect([s().sort, s().dir]).toEqual(["tempo", "asc"]);
    s().setSort("tempo");
    expect([s().sort, s().dir]).toEqual(["tempo", "desc"]);
    s().setSort("name");
    expect([s().sort, s().dir]).toEqual(["name", "asc"]);
  });

  it("hiding the sort column sorts by Modified, then by Name when Modified is hidden too", () => {
    s().setSort("tempo");
    s().setColumnVisibility({ ...s().columnVisibility, tempo: false });
    expect([s().sort, s().dir]).toEqual(["modified", "desc"]);
    s().setSort("key");
    s().setColumnVisibility({ ...s().columnVisibility, key: false, modified: false });
    expect([s().sort, s().dir]).toEqual(["name", "asc"]);
  });

  it("keeps name first and actions last when moving columns; weights switch to manual", () => {
    s().moveColumn(3, 0);
    expect(s().columnOrder[0]).toBe("name");
    expect(s().columnOrder.at(-1)).toBe("actions");
    s().setColumnWeights({ name: 2, tempo: 2 });
    expect(s().columnWeights).toEqual({ name: 0.5, tempo: 0.5 });
    expect(s().layoutMode).toBe("manual");
    s().resetColumns();
    expect([s().layoutMode, s().columnWeights]).toEqual(["auto", {}]);
  });

  it("dropped only changes when the list differs", () => {
    s().setDropped(["tracks"]);
    const before = s().dropped;
    s().setDropped(["tracks"]);
    expect(s().dropped).toBe(before);
  });

  it.each([
    ["unknown sort, broken order, pixel sizes", { sort: "colour", dir: "up", columnOrder: ["tempo", "ghost"], columnSizing: { name: 300, tempo: 100 } }, 2],
    ["nothing at all", null, 2],
    ["older version with visibility", { sort: "tempo", dir: "asc", columnVisibility: { tempo: false } }, 1],
  ])("loads %s as a valid layout", (_n, stored, version) => {
    const r = readProjectsRecord(stored, version);
    expect(r.columnOrder[0]).toBe("name");
    expect(r.columnOrder.at(-1)).toBe("actions");
    expect(new Set(r.columnOrder).size).toBe(r.columnOrder.length);
    if (stored && "columnSizing" in stored) {
      expect([r.sort, r.dir]).toEqual(["modified", "desc"]);
      expect(r.columnWeights).toEqual({ name: 0.75, tempo: 0.25 });
    }
    if (version < 2) {
      expect(r.columnVisibility.tempo).toBeUndefined();
      expect([r.sort, r.dir]).toEqual(["tempo", "asc"]);
    }
  });
});
