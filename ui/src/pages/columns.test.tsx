// Each list table's columns: their widths, roles, priorities and default
// visibility, and the widths the tables actually lay out in the page.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, screen, within } from "@testing-library/react";
import { App } from "../App";
import { setTransport } from "../core/shell";
import { mountOverMock, sizeEveryBox } from "../mock/mount";
import { useFirstRunStore, useScanStore } from "../state/scan";
import { UI_DEFAULTS, useUiStore, type Density } from "../state/ui";
import type { ColumnDef } from "../components/list/layout";
import { DEFAULT_VISIBILITY as PROJECT_VISIBILITY, projectColumns } from "./projects/model";
import { useProjectsTableStore } from "./projects/store";
import { sampleColumns } from "./samples/model";
import { useSamplesTableStore } from "./samples/store";
import { pluginColumns } from "./plugins/model";
import { usePluginsTableStore } from "./plugins/store";
import { presetColumns } from "./presets/model";
import { usePresetsTableStore } from "./presets/store";

type Row = [id: string, min: number, def: number, priority: number];

interface Table {
  page: "projects" | "samples" | "plugins" | "presets";
  grid: string;
  defs: (density: Density, inPlaylist: boolean) => ColumnDef[];
  /** The columns between the main one (first) and the actions (last). */
  columns: Row[];
  hidden: string[];
  /** Actions column at default and compact density, on the main page and in a playlist. */
  actions: { main: [number, number]; playlist: [number, number] };
  /** Room the table keeps around its columns. */
  padding: number;
  visibility: () => Record<string, boolean>;
}

const TABLES: Table[] = [
  {
    page: "projects",
    grid: "Projects",
    defs: (d, inPlaylist) => projectColumns(d, inPlaylist ? 6 : 5),
    columns: [
      ["name", 120, 272, 0],
      ["live_version", 48, 100, 4],
      ["tempo", 42, 104, 1],
      ["time_signature", 42, 64, 8],
      ["key", 48, 112, 2],
      ["tracks", 42, 96, 9],
      ["plugins", 42, 96, 5],
      ["samples", 42, 96, 6],
      ["missing", 42, 96, 7],
      ["modified", 48, 104, 3],
    ],
    hidden: ["time_signature", "tracks", "plugins", "samples", "missing"],
    actions: { main: [188, 168], playlist: [222, 198] },
    padding: 0,
    visibility: () => PROJECT_VISIBILITY,
  },
  {
    page: "samples",
    grid: "Samples",
    defs: (d, inPlaylist) => sampleColumns(d, 1, inPlaylist),
    columns: [
      ["sample", 120, 296, 0],
      ["key", 48, 92, 3],
      ["bpm", 36, 84, 2],
      ["length", 50, 79, 4],
      ["projects", 36, 66, 1],
      ["uses", 36, 64, 5],
      ["usage", 36, 68, 6],
      ["last_used", 48, 180, 7],
    ],
    hidden: ["uses"],
    actions: { main: [44, 40], playlist: [44, 40] },
    padding: 40,
    visibility: () => useSamplesTableStore.getState().columnVisibility,
  },
  {
    page: "plugins",
    grid: "Plugins",
    defs: (d, inPlaylist) => pluginColumns(d, inPlaylist ? 4 : 3),
    columns: [
      ["plugin", 120, 280, 0],
      ["usage", 36, 56, 3],
      ["projects", 36, 88, 1],
      ["instances", 36, 80, 2],
      ["format", 36, 52, 4],
    ],
    hidden: [],
    actions: { main: [112, 100], playlist: [146, 130] },
    padding: 40,
    visibility: () => usePluginsTableStore.getState().columnVisibility,
  },
  {
    page: "presets",
    grid: "Presets",
    defs: (d, inPlaylist) => presetColumns(d, inPlaylist ? 4 : 3),
    columns: [
      ["preset", 120, 220, 0],
      ["plugin", 72, 104, 3],
      ["tags", 72, 140, 2],
      ["projects", 60, 80, 1],
      ["uses", 36, 56, 5],
      ["last_used", 48, 96, 6],
      ["file", 76, 96, 4],
      ["author", 72, 120, 7],
      ["where", 64, 96, 8],
    ],
    hidden: ["author", "where"],
    actions: { main: [112, 100], playlist: [146, 130] },
    padding: 40,
    visibility: () => usePresetsTableStore.getState().columnVisibility,
  },
];

function resetStores() {
  useUiStore.setState({ ...UI_DEFAULTS, tourSeen: true });
  useScanStore.getState().dismiss();
  useFirstRunStore.getState().finish();
  useProjectsTableStore.getState().resetColumns();
  useSamplesTableStore.getState().resetColumns();
  usePluginsTableStore.getState().resetColumns();
  usePresetsTableStore.getState().resetColumns();
}

describe.each(TABLES)("the $page table's columns", (t) => {
  it("have their widths, roles and priorities, in order", () => {
    const main = t.columns.map(([id, min, def, priority], i) => ({ id, minWidth: min, defaultWidth: def, priority, role: i === 0 ? "flex" : "sized" }));
    const [a, compact] = t.actions.main;
    const [pa, pcompact] = t.actions.playlist;
    const pick = (c: ColumnDef) => ({ id: c.id, minWidth: c.minWidth, defaultWidth: c.defaultWidth, priority: c.priority, role: c.role });
    const onMain = t.defs("default", false).filter((c) => c.id !== "copy_status");
    expect(onMain.map(pick)).toEqual([...main, { id: "actions", minWidth: a, defaultWidth: a, priority: 0, role: "pinned-end" }]);
    expect(t.defs("compact", false).at(-1)).toMatchObject({ minWidth: compact, defaultWidth: compact });
    expect(t.defs("default", true).at(-1)).toMatchObject({ minWidth: pa, defaultWidth: pa });
    expect(t.defs("compact", true).at(-1)).toMatchObject({ minWidth: pcompact, defaultWidth: pcompact });
  });

  it("start with only the columns meant to be hidden switched off", () => {
    resetStores();
    const vis = t.visibility();
    expect(Object.keys(vis).filter((id) => vis[id] === false).sort()).toEqual([...t.hidden].sort());
  });
});

it("the samples table has its copy status column in a playlist only", () => {
  expect(sampleColumns("default", 1, false).map((c) => c.id)).not.toContain("copy_status");
  const copy = sampleColumns("default", 1, true).find((c) => c.id === "copy_status");
  expect(copy).toMatchObject({ minWidth: 88, defaultWidth: 132, priority: 1, role: "sized" });
});

// ---- as laid out in the page ------------------------------------------------

async function headerOf(t: Table, width: number) {
  sizeEveryBox(width, 800);
  mountOverMock(<App />, {}, "full");
  act(() => useUiStore.getState().setPage(t.page));
  const grid = await screen.findByRole("grid", { name: t.grid });
  await within(grid).findAllByRole("row", {}, { timeout: 8000 });
  return within(grid).getAllByRole("row")[0]!;
}

beforeEach(() => {
  resetStores();
  window.matchMedia = ((q: string) => ({ matches: q.includes("reduce"), media: q, addEventListener: () => {}, removeEventListener: () => {} })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe.each(TABLES)("the $page table in the page", (t) => {
  const shown = t.columns.filter(([id]) => !t.hidden.includes(id));
  const actions = t.actions.main[0];
  const sum = (k: 1 | 2) => shown.reduce((s, c) => s + c[k], 0) + actions + t.padding;
  const template = (k: 1 | 2) => [...shown.map((c) => `${c[k]}px`), `${actions}px`].join(" ");

  it("gives every shown column its default width when they just fit", async () => {
    const header = await headerOf(t, sum(2));
    expect(header.style.gridTemplateColumns).toBe(template(2));
  });

  it("keeps every shown column, each at its minimum, at the sum of the minimums", async () => {
    const header = await headerOf(t, sum(1));
    expect(header.style.gridTemplateColumns).toBe(template(1));
  });

  it("gives each header its label as tooltip", async () => {
    const header = await headerOf(t, sum(2));
    const cells = within(header).getAllByRole("columnheader").filter((h) => h.dataset.columnId !== "actions");
    expect(cells).toHaveLength(shown.length);
    for (const cell of cells) expect(cell.querySelector("[data-tip]")?.getAttribute("data-tip")).toBe(cell.getAttribute("aria-label"));
  });
});

describe("dates in a narrow column", () => {
  it.each([
    ["projects", "modified", /^\d{1,2}\/\d{1,2}\/\d{2}$/],
    ["presets", "last_used", /^(never|just now|\d+ min ago|\d+ h ago|\d+ days ago)$/],
  ] as const)("the %s table's %s column reads short", async (page, column, form) => {
    const t = TABLES.find((x) => x.page === page)!;
    const header = await headerOf(t, 1440);
    const index = within(header).getAllByRole("columnheader").findIndex((h) => h.dataset.columnId === column);
    const grid = screen.getByRole("grid", { name: t.grid });
    const rows = await within(grid).findAllByRole("row").then((r) => r.filter((x) => x.dataset.rowId));
    const cells = rows.map((r) => within(r).getAllByRole("gridcell")[index]!.textContent);
    expect(cells.length).toBeGreaterThan(0);
    for (const text of cells.filter((c) => c !== "—")) expect(text).toMatch(form);
  });
});
