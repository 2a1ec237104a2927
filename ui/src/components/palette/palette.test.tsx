import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { App } from "../../App";
import type { SearchGroupDto, SearchResultsDto } from "../../core/dto";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport } from "../../mock/core";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TooltipProvider } from "../ui/Tooltip";
import { toast } from "sonner";
import { runAction, setTourHooks } from "./actions";
import { openHit, openTag, paletteSections, showAll } from "./CommandPalette";
import { useProjectsTableStore } from "../../pages/projects/store";
import { effectiveSampleFilters, useSamplesTableStore } from "../../pages/samples/store";

const hit = (kind: string, id: number, title: string, reveal: string | null = null) => ({
  kind,
  id,
  title,
  subtitle: "",
  detail: null,
  reveal_path: reveal,
  edited_default: false,
});
const group = (kind: string, total: number, titles: string[]): SearchGroupDto => ({
  kind,
  total,
  hits: titles.map((t, i) => hit(kind, i + 1, t, kind === "project" ? `/music/${t}.als` : null)),
});

function renderApp(search: (text: string) => SearchResultsDto | Promise<SearchResultsDto>, discord = false) {
  setTransport(
    mockTransport(mockLibrary("full"), {
      search_cmd: (args) => search(String((args as { text: string }).text)),
      tag_vocabulary: () => [],
      help_links: () => ({ support: true, website: true, discord_invite: discord }),
    }),
  );
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

const ctx = () => ({ startScan: vi.fn(), invalidate: vi.fn(), flow: false });
const options = () => screen.getAllByRole("option").map((o) => o.textContent);
const option = (re: RegExp) =>
  waitFor(() => {
    const o = screen.getAllByRole("option").find((x) => re.test(x.textContent ?? ""));
    if (!o) throw new Error(`no option ${re}`);
    return o;
  });
const highlighted = () => screen.getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true")?.textContent;

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS }));
afterEach(() => {
  vi.restoreAllMocks();
  setTransport(null);
  setTourHooks({ isOpen: () => false, start: () => {} });
});

describe("the dispatcher", () => {
  it("treats find as search, ignores unknown ids and, with the tour open, everything but the tour", async () => {
    await runAction("find", ctx());
    expect(useUiStore.getState().paletteOpen).toBe(true);
    await runAction("no_such_action", ctx());
    expect(useUiStore.getState().paletteOpen).toBe(true);
    await runAction("view_plugins", ctx());
    expect(useUiStore.getState()).toMatchObject({ page: "plugins", paletteOpen: false });

    const start = vi.fn();
    setTourHooks({ isOpen: () => true, start });
    await runAction("view_samples", ctx());
    expect(useUiStore.getState().page).toBe("plugins");
    await runAction("take_tour", ctx());
    expect(start).toHaveBeenCalledTimes(1);
    await runAction("take_tour", { ...ctx(), flow: true });
    expect(start).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a refusal in the middle keeps the folders added before it, lists and scans them", ["/a", "/bad", "/c"], ["/a", "/bad"], true],
    ["a refusal of the first adds nothing and scans nothing", ["/bad", "/c"], ["/bad"], false],
  ])("add_folder: %s", async (_, chosen, asked, scans) => {
    const tried: string[] = [];
    const error = vi.spyOn(toast, "error");
    const base = mockTransport(mockLibrary("full"), {
      add_root_cmd: (a) => {
        tried.push(String(a.path));
        if (a.path === "/bad") throw { kind: "invalid_input", message: "Not a folder" };
        return { path: a.path };
      },
    });
    setTransport({ ...base, openDialog: async () => chosen });
    const c = ctx();
    await runAction("add_folder", c);
    expect(tried).toEqual(asked);
    expect(error).toHaveBeenCalledTimes(1);
    expect([c.invalidate.mock.calls.length, c.startScan.mock.calls.length]).toEqual(scans ? [1, 1] : [0, 0]);
  });

  it("open_selected from a search field only moves its caret to the end", async () => {
    const input = document.createElement("input");
    input.value = "drum loop";
    document.body.appendChild(input);
    input.focus();
    input.setSelectionRange(0, 0);
    const opened = vi.fn();
    window.addEventListener("quorvelle:open-selected", opened);
    await runAction("open_selected", ctx());
    expect(input.selectionStart).toBe(9);
    expect(opened).not.toHaveBeenCalled();
    input.blur();
    await runAction("open_selected", ctx());
    expect(opened).toHaveBeenCalledTimes(1);
    window.removeEventListener("quorvelle:open-selected", opened);
    input.remove();
  });
});

describe("the palette's groups", () => {
  it("offers Show all for a larger group, except for playlists", () => {
    const sections = paletteSections({
      query: "d",
      recent: [],
      results: { groups: [group("project", 9, ["a"]), group("playlist", 9, ["b"]), group("chain", 3, ["c"])] },
      vocab: [],
      commands: [],
    });
    expect(sections.map((s) => s.key)).toEqual(["project", "playlist", "settings"]);
    expect(sections[0]!.items.map((i) => i.kind)).toEqual(["hit", "show-all"]);
    expect(sections[1]!.items.map((i) => i.kind)).toEqual(["hit"]);
  });
});

describe("where a choice lands", () => {
  beforeEach(() => {
    useSamplesTableStore.setState({ text: "old", tags: ["dusty"], tagMode: "any", minProjects: 3, missingOnly: true, scope: "projects", landing: { minProjects: 2 } });
    useProjectsTableStore.getState().clearFilter();
    useProjectsTableStore.setState({ revealId: null });
  });

  it("a tag opens Samples filtered by exactly that tag", () => {
    openTag("kick");
    const s = useSamplesTableStore.getState();
    expect(useUiStore.getState().page).toBe("samples");
    expect({ text: s.text, tagMode: s.tagMode, ...effectiveSampleFilters(s) }).toEqual({ text: "", tagMode: "all", missingOnly: false, minProjects: 1, tags: ["kick"], scope: "projects" });
  });

  it("Show all samples opens Samples with the search as its text, widened to every sample for the visit", () => {
    showAll(group("sample", 40, ["Kick 1"]), "kick");
    const s = useSamplesTableStore.getState();
    expect(useUiStore.getState().page).toBe("samples");
    expect({ text: s.text, ...effectiveSampleFilters(s) }).toEqual({ text: "kick", missingOnly: false, minProjects: 1, tags: [], scope: "all" });
    // The widening is for the visit: the saved scope stays.
    expect(s.scope).toBe("projects");
  });

  it("a project hit selects it and asks the list to bring its row into view", () => {
    useProjectsTableStore.getState().setFilter({ keys: ["C Major"] });
    openHit({ ...hit("project", 77, "Late Night"), subtitle: "" });
    expect(useUiStore.getState()).toMatchObject({ page: "projects", selectedProjectId: 77 });
    expect(useProjectsTableStore.getState()).toMatchObject({ revealId: 77, filter: { keys: [] } });
  });

  it.each([
    [false, false],
    [true, true],
  ])("lists Join the Discord when an invite is configured (%s)", async (configured, listed) => {
    renderApp(() => ({ groups: [] }), configured);
    await screen.findByRole("button", { name: /^Projects/ });
    act(() => useUiStore.getState().setPaletteOpen(true));
    await screen.findByPlaceholderText("Search library and settings…");
    await waitFor(() => expect(options()).toContain("Scan now"));
    if (listed) await option(/Join the Discord/);
    else {
      await act(async () => {});
      expect(options()).not.toContain("Join the Discord");
    }
  });
});

describe("the command palette", () => {
  it("opens with the command key, lists commands and tabs, and records only non-command choices", async () => {
    renderApp(() => ({ groups: [] }));
    await screen.findByRole("button", { name: /^Projects/ });
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const input = await screen.findByPlaceholderText("Search library and settings…");
    expect(options()).toContain("Scan now");
    expect(options().some((o) => o?.startsWith("About"))).toBe(true);

    fireEvent.change(input, { target: { value: "go plug" } });
    fireEvent.click(await option(/Go to Plugins/));
    expect(useUiStore.getState()).toMatchObject({ page: "plugins", paletteOpen: false, paletteQuery: "", recentSearches: [] });

    act(() => useUiStore.getState().setPaletteOpen(true));
    fireEvent.change(await screen.findByPlaceholderText("Search library and settings…"), { target: { value: "colour" } });
    fireEvent.click(await option(/^Appearance/));
    const ui = useUiStore.getState();
    expect(ui).toMatchObject({ page: "settings", recentSearches: ["colour"] });
    // The settings page lands on the section at once when it is drawn.
    expect([ui.settingsSection, ui.settingsFound]).toContain("appearance");
  });

  it("keeps the last results when a search fails and moves the highlight back to the top when they change", async () => {
    const asked: string[] = [];
    renderApp((text) => {
      asked.push(text);
      if (text === "drumx") throw { kind: "internal", message: "boom" };
      return { groups: [group("project", 2, text === "dr" ? ["Drill", "Drone"] : ["Drum Bus", "Drums 2"])] };
    });
    await screen.findByRole("button", { name: /^Projects/ });
    act(() => useUiStore.getState().setPaletteOpen(true));
    const input = await screen.findByPlaceholderText("Search library and settings…");
    fireEvent.change(input, { target: { value: "dr" } });
    await option(/Drill/);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(highlighted()).toMatch(/Drone/);
    expect(screen.getByRole("dialog").textContent).toContain("to reveal");

    fireEvent.change(input, { target: { value: "drum" } });
    await option(/Drum Bus/);
    expect(highlighted()).toMatch(/Drum Bus/);

    fireEvent.change(input, { target: { value: "drumx" } });
    await waitFor(() => expect(asked).toContain("drumx"));
    await act(async () => {});
    expect(options()).toEqual(expect.arrayContaining([expect.stringMatching(/Drum Bus/)]));
  });

  it("ignores the view shortcuts while the tour is open", async () => {
    renderApp(() => ({ groups: [] }));
    await screen.findByRole("button", { name: /^Projects/ });
    fireEvent.keyDown(window, { key: "2", ctrlKey: true });
    expect(useUiStore.getState().page).toBe("plugins");
    setTourHooks({ isOpen: () => true, start: () => {} });
    fireEvent.keyDown(window, { key: "1", ctrlKey: true });
    expect(useUiStore.getState().page).toBe("plugins");
  });
});
