import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { App } from "../../App";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport, type MockLibrary } from "../../mock/core";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { UI_DEFAULTS, useUiStore, type Page } from "../../state/ui";
import { usePluginsTableStore } from "../plugins/store";
import { usePresetsTableStore } from "./store";
import { useSerumCopyDialog } from "./SerumCopyDialog";
import { useScanStore } from "../../state/scan";

function renderPage(page: Page, lib: MockLibrary = mockLibrary("full")) {
  const calls: string[] = [];
  const t = mockTransport(lib);
  setTransport({ ...t, invoke: (c, a, ch) => (calls.push(c), t.invoke(c, a, ch)) });
  useUiStore.setState({ ...UI_DEFAULTS, page });
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { lib, calls };
}

beforeEach(() => {
  const box = { x: 0, y: 0, top: 0, left: 0, right: 1200, bottom: 800, width: 1200, height: 800, toJSON: () => ({}) };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(box as DOMRect);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1200);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
  usePluginsTableStore.setState(usePluginsTableStore.getInitialState());
  usePresetsTableStore.setState(usePresetsTableStore.getInitialState());
  useSerumCopyDialog.getState().close();
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe("plugins and presets pages", () => {
  it.each([
    ["no folder added", "none", "Add a project folder to fill this list."],
    ["a scan running", "scanning", "The scan is running, and this list fills when it finishes."],
    ["folders scanned", "scanned", null],
  ] as const)("the empty Plugins, Samples and Presets pages say what the library's state is: %s", async (_, state, body) => {
    const lib = mockLibrary("empty");
    if (state !== "none") lib.roots = mockLibrary("full").roots;
    if (state === "scanning") useScanStore.getState().begin();
    renderPage("plugins", lib);
    const pages = [
      ["plugins", "No plugins yet", "None of your scanned sets use a plugin yet."],
      ["samples", "No samples yet", "None of your scanned sets use samples yet."],
      ["presets", "No presets yet", "None of your scanned sets use presets yet."],
    ] as const;
    for (const [page, title, noneFound] of pages) {
      act(() => useUiStore.getState().setPage(page));
      await screen.findByText(title);
      await waitFor(() => expect(screen.getByTestId("library-empty").textContent).toContain(body ?? noneFound));
    }
    useScanStore.getState().dismiss();
  });

  it.each([
    [1200, ["Kind", "Source", "Format"]],
    [600, ["Kind"]],
  ])("plugins: at %d pixels the bar keeps %j on its one line and moves the rest into Filters", async (width, inBar) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
    renderPage("plugins");
    const bar = await screen.findByRole("toolbar", { name: "Plugin filters" });
    await waitFor(() => expect(within(bar).queryAllByRole("radiogroup").map((g) => g.getAttribute("aria-label"))).toEqual(inBar));
    fireEvent.click(within(bar).getByRole("button", { name: "Filters" }));
    const moved = ["Kind", "Source", "Format"].filter((g) => !inBar.includes(g));
    for (const g of [...moved, "Installed"]) expect(await screen.findByRole("radiogroup", { name: g })).toBeTruthy();
  });

  // The bar's room is its width less its side padding (40). It needs the
  // filter field's 140, each control's floor (Kind 98, Source 157, Format 26 +
  // 65 for each of the library's three formats, Show hidden 114), the Filters
  // button's 112 and 8 between neighbours; Kind and Source take their compact
  // labels once the full widths (224 for the field, 182, 231, 221, 114) no
  // longer fit.
  it.each([
    [1164, ["Kind", "Source", "Format"], false],
    [1163, ["Kind", "Source", "Format"], true],
    [922, ["Kind", "Source", "Format"], true],
    [921, ["Kind", "Source"], true],
    [693, ["Kind", "Source"], true],
    [692, ["Kind"], true],
    [528, ["Kind"], true],
    [527, [], null],
  ] as const)("plugins: a bar %d pixels wide holds %j, compact: %s", async (width, inBar, compact) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
    renderPage("plugins");
    const bar = await screen.findByRole("toolbar", { name: "Plugin filters" });
    await waitFor(() => expect(within(bar).queryAllByRole("radiogroup").map((g) => g.getAttribute("aria-label"))).toEqual(inBar));
    expect(within(bar).getByRole("switch", { name: "Show hidden" })).toBeTruthy();
    if (compact === null) return;
    const labels = (group: string) => within(within(bar).getByRole("radiogroup", { name: group })).getAllByRole("radio").map((r) => r.textContent);
    expect(labels("Kind")).toEqual(compact ? ["All", "Inst", "FX"] : ["All", "Instruments", "Effects"]);
    if ((inBar as readonly string[]).includes("Source")) expect(labels("Source")).toEqual(compact ? ["3rd-party", "Ableton", "All"] : ["Third-party", "Ableton devices", "All"]);
  });

  it.each([
    [422, true],
    [421, false],
  ])("plugins: Show hidden moves last, at %d pixels in the bar: %s", async (width, shown) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
    renderPage("plugins");
    const bar = await screen.findByRole("toolbar", { name: "Plugin filters" });
    await waitFor(() => expect(within(bar).queryAllByRole("switch", { name: "Show hidden" })).toHaveLength(shown ? 1 : 0));
  });

  // The presets bar needs the field's 140, Plugin 109, Tags 42, File 189,
  // Show hidden 114 and 8 between them; once anything moves, the Filters
  // button's 112 too. Show hidden moves first, then File, Tags and Plugin.
  it.each([
    [666, ["plugin", "tags", "file", "hidden"]],
    [665, ["plugin", "tags", "file"]],
    [664, ["plugin", "tags", "file"]],
    [663, ["plugin", "tags"]],
    [467, ["plugin", "tags"]],
    [466, ["plugin"]],
    [417, ["plugin"]],
    [416, []],
  ] as const)("presets: a bar %d pixels wide holds %j, the rest in Filters in the order they moved", async (width, inBar) => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(width);
    renderPage("presets");
    const bar = await screen.findByRole("toolbar", { name: "Preset filters" });
    const find = (within_: HTMLElement) => ({
      plugin: within(within_).queryByRole("button", { name: "Plugin: All plugins" }),
      tags: within(within_).queryByRole("button", { name: "Tags" }),
      file: within(within_).queryByRole("radiogroup", { name: "File" }),
      hidden: within(within_).queryByRole("switch", { name: "Show hidden" }),
    });
    const order = ["plugin", "tags", "file", "hidden"] as const;
    await waitFor(() => expect(order.filter((id) => find(bar)[id] !== null)).toEqual(inBar));
    const filters = within(bar).queryByRole("button", { name: "Filters" });
    if (inBar.length === order.length) {
      expect(filters).toBeNull();
      return;
    }
    fireEvent.click(filters!);
    const popup = (await screen.findByRole("switch", { name: "Show hidden" })).closest<HTMLElement>(".ndx-floating")!;
    const moved = find(popup);
    const inPopover = (["hidden", "file", "tags", "plugin"] as const).filter((id) => moved[id] !== null);
    expect(inPopover).toEqual((["hidden", "file", "tags", "plugin"] as const).filter((id) => !inBar.includes(id as never)));
    const nodes = inPopover.map((id) => moved[id]!);
    for (let i = 1; i < nodes.length; i++) expect(nodes[i - 1]!.compareDocumentPosition(nodes[i]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("plugins: Ableton devices hide the Format choice and reset it; a filter matching nothing says so", async () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1600);
    renderPage("plugins");
    await screen.findByRole("grid", { name: "Plugins" });
    const format = await screen.findByRole("radiogroup", { name: "Format" });
    fireEvent.click(within(format).getByRole("radio", { name: "AU" }));
    expect(usePluginsTableStore.getState().format).toBe("au");
    fireEvent.click(screen.getByRole("radio", { name: "Ableton devices" }));
    expect(screen.queryByRole("radiogroup", { name: "Format" })).toBeNull();
    expect(usePluginsTableStore.getState().format).toBe("all");
    fireEvent.change(screen.getByRole("textbox", { name: "Filter plugins" }), { target: { value: "zzzz" } });
    await screen.findByText("No plugins match.");
  });

  // Each state is set before what shows it is looked for, so nothing here waits
  // on the typing delay or races a reply to an earlier filter.
  it("presets: a chosen tag the options lost stays listed at 0", async () => {
    renderPage("presets");
    await screen.findByRole("grid", { name: "Presets" });
    act(() => usePresetsTableStore.getState().setTags(["gone"]));
    fireEvent.click(screen.getByRole("button", { name: "Tags, 1 on" }));
    const gone = await screen.findByRole("checkbox", { name: "gone" });
    expect((gone as HTMLInputElement).checked).toBe(true);
    expect(gone.closest("label")!.querySelector(".nd-count")!.textContent).toBe("0");
  });

  it("presets: a filter matching nothing says so", async () => {
    usePresetsTableStore.setState({ text: "zzzz" });
    renderPage("presets");
    await screen.findByText("No presets match.");
    expect((screen.getByRole("textbox", { name: "Filter presets" }) as HTMLInputElement).value).toBe("zzzz");
  });

  it("presets: 32 tags disable Add a tag", async () => {
    const lib = mockLibrary("full");
    lib.presets[0]!.tags = Array.from({ length: 32 }, (_, i) => ({ slug: `t${i}`, label: `T${i}`, tier: "user" }));
    renderPage("presets", lib);
    act(() => useUiStore.getState().selectPreset(1));
    const add = await screen.findByRole("button", { name: "Add a tag" });
    expect(add.getAttribute("aria-disabled")).toBe("true");
    expect(add.getAttribute("data-tip")).toBe("A preset can carry at most 32 tags");
  });

  it("presets: the Serum dialog asks for a fresh plan every time it opens and copies", async () => {
    const { calls } = renderPage("presets");
    await screen.findByRole("grid", { name: "Presets" });
    const plans = () => calls.filter((c) => c === "serum_copy_plan").length;
    fireEvent.click(screen.getByRole("button", { name: "Copy to Serum" }));
    const dialog = await screen.findByRole("dialog", { name: "Copy your most used presets to Serum" });
    await within(dialog).findByRole("button", { name: "Copy 45 presets" });
    expect(plans()).toBe(1);
    fireEvent.click(within(dialog).getByRole("radio", { name: "100" }));
    await within(dialog).findByRole("button", { name: "Copy 90 presets" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Copy to Serum" }));
    const again = await screen.findByRole("dialog", { name: "Copy your most used presets to Serum" });
    await within(again).findByRole("button", { name: "Copy 45 presets" });
    expect(plans()).toBe(3);
    fireEvent.click(within(again).getByRole("button", { name: "Copy 45 presets" }));
    await within(again).findByText("Copied 45 presets to Serum 2 Presets ▸ User ▸ Quorvelle.");
  });
});
