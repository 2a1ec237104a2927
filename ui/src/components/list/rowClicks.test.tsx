// What a click on a list row's own buttons does to the selection, page by
// page: a projects row's buttons leave it where it was; a plug-in's or a
// preset's, like a sample's, select their row along with their own work.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { App } from "../../App";
import { setTransport } from "../../core/shell";
import { REVEAL } from "../../core/platform";
import { mountOverMock, sizeEveryBox } from "../../mock/mount";
import { mockLibrary, type MockLibrary } from "../../mock/core";
import { UI_DEFAULTS, useUiStore, type Page } from "../../state/ui";
import { usePluginsTableStore } from "../../pages/plugins/store";
import { usePresetsTableStore } from "../../pages/presets/store";
import { useProjectsTableStore } from "../../pages/projects/store";

beforeEach(() => {
  sizeEveryBox(1400, 800);
  window.prompt = () => null;
  useProjectsTableStore.getState().resetColumns();
  useProjectsTableStore.getState().clearFilter();
  usePluginsTableStore.setState(usePluginsTableStore.getInitialState());
  usePresetsTableStore.setState(usePresetsTableStore.getInitialState());
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const SELECTED = {
  projects: () => useUiStore.getState().selectedProjectId,
  plugins: () => useUiStore.getState().selectedPluginId,
  presets: () => useUiStore.getState().selectedPresetId,
} as const;

async function listedRows(page: Page, grid: string) {
  useUiStore.setState({ ...UI_DEFAULTS, page, tourSeen: true });
  const lib = mockLibrary("full");
  mountOverMock(<App />, { open_in_live: () => ({ launched_with: null }) }, lib);
  const table = await screen.findByRole("grid", { name: grid });
  const rows = await waitFor(
    () => {
      const rows = within(table)
        .getAllByRole("row")
        .filter((r) => r.dataset.rowId)
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
      if (rows.length < 4) throw new Error("not listed yet");
      return rows;
    },
    { timeout: 8000 },
  );
  return { lib, rows };
}

describe("a click on a row's own button", () => {
  it("on the Projects page leaves the selection where it was, whichever button; a click on the row selects it", async () => {
    const { rows } = await listedRows("projects", "Projects");
    fireEvent.click(within(rows[0]!).getAllByRole("gridcell")[0]!);
    const first = Number(rows[0]!.dataset.rowId);
    await waitFor(() => expect(SELECTED.projects()).toBe(first));
    const other = rows[2]!;
    // [button, its accessible name on the row]
    const BUTTONS: [string, RegExp][] = [
      ["open", /^(Open in Live|Download .*|Online only)$/],
      ["add to playlist", /^Add .* to playlist$/],
      ["bounce", /bounce/],
      ["reveal", new RegExp(`^${REVEAL}$`)],
      ["finished", /finished$/],
    ];
    for (const [what, name] of BUTTONS) {
      fireEvent.click(within(other).getByRole("button", { name }));
      expect({ what, selected: SELECTED.projects() }).toEqual({ what, selected: first });
    }
    fireEvent.click(within(other).getAllByRole("gridcell")[0]!);
    expect(SELECTED.projects()).toBe(Number(other.dataset.rowId));
  });

  // [page, grid, whether the library holds that row starred]
  const MARKING = [
    ["plugins", "Plugins", (lib: MockLibrary, id: number) => lib.plugins.find((p) => p.plugin_id === id)?.starred],
    ["presets", "Presets", (lib: MockLibrary, id: number) => lib.presets.find((p) => p.preset_id === id)?.starred],
  ] as const;

  it.each(MARKING)("on the %s page selects the row and still stars it", async (page, grid, starred) => {
    const { lib, rows } = await listedRows(page, grid);
    const target = rows[3]!;
    const id = Number(target.dataset.rowId);
    expect(starred(lib, id)).toBe(false);
    const star = within(target).getByRole("button", { name: /^Star / });
    act(() => star.focus());
    fireEvent.click(star);
    expect(SELECTED[page]()).toBe(id);
    await waitFor(() => expect(starred(lib, id)).toBe(true));
  });
});
