import { beforeEach, describe, expect, it } from "vitest";
import { readSamplesRecord, SAMPLES_STORAGE_KEY, useSamplesTableStore } from "./store";

const fresh = () => {
  useSamplesTableStore.setState({ sort: "usage", dir: "desc", shuffleSeed: null, previousSort: null, columnVisibility: { uses: false }, landing: {}, tags: [], minProjects: 1 });
  return useSamplesTableStore.getState();
};

describe("the samples store's stored record", () => {
  it.each([
    ["0", 1],
    ["-3", 1],
    ["abc", 1],
    ["  ", 1],
    [null, 1],
    ["7", 7],
    [4.9, 4],
    [1e300, Number.MAX_SAFE_INTEGER],
  ])("Used in %j loads as %i", (stored, want) => {
    expect(readSamplesRecord({ minProjects: stored }, 2).minProjects).toBe(want);
  });

  it("keeps the first 32 of 33 tags, without blanks or repeats", () => {
    const tags = Array.from({ length: 33 }, (_, i) => `t${i}`);
    expect(readSamplesRecord({ tags }, 2).tags).toEqual(tags.slice(0, 32));
    expect(readSamplesRecord({ tags: ["a", "", "a", 3, "b"] }, 2).tags).toEqual(["a", "b"]);
  });

  it.each([
    [{ sort: "shuffle", dir: "asc" }, "usage", "desc"],
    [{ sort: "nonsense", dir: "asc" }, "usage", "desc"],
    [{ sort: "bpm", dir: "sideways" }, "bpm", "desc"],
    [{ sort: "key", dir: "asc" }, "key", "asc"],
    [{ sort: "usage", dir: "desc", columnVisibility: { usage: false } }, "name", "asc"],
  ])("sort %j loads as %s %s", (stored, sort, dir) => {
    expect(readSamplesRecord(stored, 2)).toMatchObject({ sort, dir });
  });

  it("turns old pixel widths into weights only when two or more remain, and resets the columns shown", () => {
    const two = readSamplesRecord({ columnSizing: { sample: 300, key: 100, actions: 80, gone: 50 }, columnVisibility: { key: false } }, 0);
    expect(two.columnWeights).toEqual({ sample: 0.75, key: 0.25 });
    expect(two.columnVisibility).toEqual({ uses: false });
    expect(readSamplesRecord({ columnSizing: { sample: 300, actions: 80 } }, 0).columnWeights).toEqual({});
    expect(readSamplesRecord({ columnVisibility: { key: false } }, 1).columnVisibility).toEqual({ uses: false });
    expect(readSamplesRecord({ columnVisibility: "all" }, 2).columnVisibility).toEqual({ uses: false });
    expect(readSamplesRecord({ columnVisibility: { key: false } }, 2).columnVisibility).toEqual({ key: false });
  });
});

describe("the samples store's actions", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["usage", "desc"],
    ["projects", "desc"],
    ["uses", "desc"],
    ["last_used", "desc"],
    ["name", "asc"],
    ["key", "asc"],
    ["bpm", "asc"],
    ["length", "asc"],
  ] as const)("a new sort by %s starts %s", (sort, dir) => {
    const s = fresh();
    if (sort === "usage") s.setSort("name");
    useSamplesTableStore.getState().setSort(sort);
    expect(useSamplesTableStore.getState()).toMatchObject({ sort, dir });
  });

  it("hiding the sorted column falls back to the default sort", () => {
    fresh().setColumnVisibility({ uses: false, usage: false });
    expect(useSamplesTableStore.getState()).toMatchObject({ sort: "name", dir: "asc" });
    fresh().setSort("key");
    useSamplesTableStore.getState().setColumnVisibility({ uses: false, key: false });
    expect(useSamplesTableStore.getState()).toMatchObject({ sort: "usage", dir: "desc" });
  });

  it("shuffle remembers the sort it replaced, and a stored shuffle reloads as that sort", () => {
    fresh().setSort("bpm");
    useSamplesTableStore.getState().setShuffle(true);
    const on = useSamplesTableStore.getState();
    expect(on.sort).toBe("shuffle");
    expect(on.shuffleSeed).toBeGreaterThanOrEqual(0);
    expect(on.shuffleSeed).toBeLessThan(2 ** 32);
    const stored = JSON.parse(localStorage.getItem(SAMPLES_STORAGE_KEY)!);
    expect(stored.state).toMatchObject({ sort: "bpm", dir: "asc" });
    useSamplesTableStore.getState().setShuffle(false);
    expect(useSamplesTableStore.getState()).toMatchObject({ sort: "bpm", dir: "asc", shuffleSeed: null, previousSort: null });
  });

  it("a choice replaces a landing override, and filters are cleaned as they are set", () => {
    const s = fresh();
    s.widenForSession({ missingOnly: false, tags: [] });
    useSamplesTableStore.getState().set({ tags: ["dark", "dark", ""], minProjects: -3 });
    const after = useSamplesTableStore.getState();
    expect(after.landing).toEqual({ missingOnly: false });
    expect(after.tags).toEqual(["dark"]);
    expect(after.minProjects).toBe(1);
  });
});
