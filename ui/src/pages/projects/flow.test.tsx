import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { App } from "../../App";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport, type DragDropEvent } from "../../core/shell";
import { toast } from "sonner";
import { mockLibrary, mockTransport, SYSTEM_FOLDER_REFUSAL, type Handler, type MockKind, type MockLibrary } from "../../mock/core";
import { projectsPage, statsOf, type MockFilter } from "../../mock/projects";
import type { PlaylistDto } from "../../core/dto";
import { useFirstRunStore, useScanStore } from "../../state/scan";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { useStartScan } from "../../components/folders/useStartScan";
import { useProjectsTableStore } from "./store";
import { toggleFinished } from "./ProjectsTable";
import { shortcutAria } from "../../components/list/menus";
import { REVEAL } from "../../core/platform";
import { sizeEveryBox } from "../../mock/mount";

function renderApp(kind: MockKind | MockLibrary) {
  const lib = typeof kind === "string" ? mockLibrary(kind) : kind;
  setTransport(mockTransport(lib));
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return lib;
}

beforeEach(() => {
  // The page has no layout engine here: give the table a window-sized box.
  sizeEveryBox(1200, 800);
  window.prompt = () => null;
  useUiStore.setState({ ...UI_DEFAULTS });
  useScanStore.getState().dismiss();
  useFirstRunStore.getState().finish();
  useProjectsTableStore.getState().resetColumns();
  useProjectsTableStore.getState().clearFilter();
  window.matchMedia = ((q: string) => ({ matches: q.includes("reduce"), media: q, addEventListener: () => {}, removeEventListener: () => {} })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const rowNames = () => screen.queryAllByRole("row").filter((r) => r.dataset.rowId).map((r) => within(r).getAllByRole("gridcell")[0]!.textContent);

describe("first run to the projects page", () => {
  it("adds a folder, refuses a bad one inline, scans and lands on the listed projects", async () => {
    const lib = renderApp("empty");
    lib.scanFinds = 5;
    await screen.findByRole("heading", { name: "Where are your projects?" });
    vi.spyOn(window, "prompt").mockReturnValue("not/a/folder\n/home/me/Music/Sets");
    fireEvent.click(screen.getByRole("button", { name: "Choose folder…" }));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", expect.stringContaining("isn't a folder Quorvelle can find"));
    expect(await screen.findByText("5 projects")).toBeTruthy();
    expect(useFirstRunStore.getState().active).toBe(true);
    expect(screen.getByText("~/Music/Sets")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    await screen.findByRole("heading", { name: "Where do your bounces go?" });
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    // This system has no folder guard: no step about one, and only what is true.
    await screen.findByRole("heading", { name: "Ready to scan" });
    expect(screen.queryByText(/Full Disk Access|macOS/)).toBeNull();
    expect(screen.getByText("A folder Quorvelle can't read shows “Can't be read” in Settings ▸ Folders, with the reason.")).toBeTruthy();
    expect(screen.getByText("Quorvelle will read 1 folder. You can add more at any time.")).toBeTruthy();
    // The folder is spelt as the first step spelt it.
    expect(screen.getByText("~/Music/Sets")).toBeTruthy();
    expect(screen.queryByText("/home/me/Music/Sets")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Scan" }));
    await screen.findByRole("heading", { name: "Scanning your projects" }, { timeout: 3000 });
    await screen.findByRole("heading", { name: "Your library is ready!" }, { timeout: 5000 });
    fireEvent.click(screen.getByRole("button", { name: "Open Projects" }));
    await screen.findByRole("grid", { name: "Projects" });
    await waitFor(() => expect(rowNames().length).toBe(5));
    expect(useFirstRunStore.getState().active).toBe(false);
  });

  it("a folder whose preview is refused shows the refusal, not a count that never comes", async () => {
    const lib = mockLibrary("empty");
    lib.roots = [{ path: "/home", kind: "projects", enabled: true, last_scan_at: null, drive_not_connected: null, read_refused: false }];
    useFirstRunStore.getState().begin();
    renderApp(lib);
    await screen.findByRole("heading", { name: "Where are your projects?" });
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", SYSTEM_FOLDER_REFUSAL);
    expect(screen.queryByText("Counting…")).toBeNull();
  });

  it("the ready moment counts the library as the scan left it, not as a reply cached during the scan", async () => {
    const lib = mockLibrary("full");
    setTransport(mockTransport(lib));
    const qc = makeQueryClient();
    const before = await mockTransport(lib).invoke("library_stats", {}, new Map());
    qc.setQueryData(["stats"], { ...(before as object), projects: 3, plugins: 2, samples: 1 });
    useFirstRunStore.getState().begin();
    useScanStore.getState().onEvent({ type: "done", summary: { projects_seen: lib.projects.length, parsed: lib.projects.length, failed: 0, skipped_roots: [] } as never });
    render(
      <QueryClientProvider client={qc}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    await screen.findByRole("heading", { name: "Your library is ready!" });
    const figure = (label: string) => screen.queryByText(label, { selector: ".nd-label" })?.nextElementSibling?.textContent;
    expect(figure("Projects")).toBeUndefined();
    await waitFor(() => expect(figure("Projects")).toBe(lib.projects.length.toLocaleString()));
    expect(figure("Samples")).toBe(lib.samples.length.toLocaleString());
  });

  it("the scanning screen's Projects figure is the scan's count so far, held through the samples phase", async () => {
    useFirstRunStore.getState().begin();
    useScanStore.getState().begin();
    // The library already holds every set (an earlier pass); this scan has read 3 of 12.
    useScanStore.getState().onEvent({ type: "progress", phase: "parse", done: 3, total: 12, current: "/p/a.als", errors: 0 } as never);
    const lib = renderApp("full");
    await screen.findByRole("heading", { name: "Scanning your projects" });
    const figure = (label: string) => screen.queryByText(label, { selector: ".nd-label" })?.parentElement?.textContent;
    await waitFor(() => expect(figure("Samples")).toBe(`Samples${lib.samples.length.toLocaleString()}so far`));
    expect(figure("Projects")).toBe("Projects3so far");
    expect(figure("Plugins")).toMatch(/^Plugins[\d,]+so far$/);
    expect(screen.getAllByText(/^3 of 12 projects read/).length).toBeGreaterThan(0);
    // The sample-folder index counts files, not projects.
    act(() => useScanStore.getState().onEvent({ type: "progress", phase: "samples", done: 400, total: 900, current: "", errors: 0 } as never));
    expect(figure("Projects")).toBe("Projects3so far");
  });

  it("starting a scan while one runs does nothing; a rejected start becomes a failed scan", async () => {
    const invoke = vi.fn(async () => {
      throw { kind: "roots_unreachable", message: "gone", skipped_roots: [{ path: "/V/P", reason: "not_connected", volume: "V" }] };
    });
    setTransport({ ...mockTransport(mockLibrary("empty")), invoke });
    const { result } = renderHook(() => useStartScan(), {
      wrapper: ({ children }) => <QueryClientProvider client={makeQueryClient()}>{children}</QueryClientProvider>,
    });
    act(() => useScanStore.getState().begin());
    act(() => result.current(null));
    expect(invoke).not.toHaveBeenCalled();
    act(() => useScanStore.getState().dismiss());
    act(() => result.current(null));
    await waitFor(() => expect(useScanStore.getState().status).toBe("failed"));
    expect(useScanStore.getState().error).toEqual({ kind: "roots_unreachable", message: "gone", skipped_roots: [{ path: "/V/P", reason: "not_connected", volume: "V" }] });
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe("projects page", () => {
  it("sorts by a header, flips on a second click, and narrows while typing", async () => {
    renderApp("full");
    await screen.findByRole("grid", { name: "Projects" });
    await waitFor(() => expect(rowNames().length).toBeGreaterThan(0));
    const bpm = screen.getByRole("columnheader", { name: "BPM" });
    fireEvent.click(bpm);
    await waitFor(() => expect(bpm.getAttribute("aria-sort")).toBe("ascending"));
    const tempos = () =>
      screen
        .queryAllByRole("row")
        .filter((r) => r.dataset.rowId)
        .map((r) => Number.parseFloat(within(r).getAllByRole("gridcell")[2]!.textContent ?? ""));
    await waitFor(() => {
      const t = tempos();
      expect(t.length).toBeGreaterThan(2);
      expect([...t].sort((a, b) => a - b)).toEqual(t);
    });
    fireEvent.click(bpm);
    await waitFor(() => expect(bpm.getAttribute("aria-sort")).toBe("descending"));

    const first = rowNames()[0]!.split(" ")[0]!;
    fireEvent.change(screen.getByRole("textbox", { name: "Filter projects" }), { target: { value: first } });
    // At once, before the core is asked: the loaded rows narrow to those that match or carry a note.
    for (const r of screen.queryAllByRole("row").filter((x) => x.dataset.rowId)) {
      const name = within(r).getAllByRole("gridcell")[0]!.textContent ?? "";
      expect(name.toLowerCase().includes(first.toLowerCase()) || name.includes("Has a note")).toBe(true);
    }
    await waitFor(() => expect(useProjectsTableStore.getState().filter.text).toBe(first));
  }, 90000);

  it("shows the library figures and the row menu with its entries", async () => {
    renderApp("full");
    const band = await screen.findByRole("group", { name: "Library figures" });
    await waitFor(() => expect(within(band).getByText("Projects").nextElementSibling?.textContent).toMatch(/^1\d\d$/));
    // The figure is the sidebar's, projects not read included (the Attention card counts those).
    const nav = screen.getByRole("button", { name: /^Projects \(\d+\)$/ });
    const figure = within(band).getByText("Projects").nextElementSibling?.textContent;
    expect(nav.getAttribute("aria-label")).toBe(`Projects (${figure})`);
    expect(Number(within(band).getByText("Attention").nextElementSibling?.textContent)).toBeGreaterThan(0);
    await waitFor(() => expect(rowNames().length).toBeGreaterThan(0));
    const row = screen.getAllByRole("row").find((r) => r.dataset.rowId)!;
    fireEvent.contextMenu(row);
    const menu = await screen.findByRole("menu", { name: "Project actions" });
    expect(within(menu).getAllByRole("menuitem").map((m) => m.textContent)).toEqual([
      "Open in Live",
      "Add to playlist›",
      expect.stringMatching(/^(Mark|Unmark) finished$/),
      "Hide",
      REVEAL,
      "Copy path",
    ]);
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu", { name: "Project actions" })).toBeNull();

    // The playlist submenu names the kind it has none of, and makes a new one.
    fireEvent.contextMenu(row);
    const again = await screen.findByRole("menu", { name: "Project actions" });
    fireEvent.click(within(again).getByRole("menuitem", { name: "Add to playlist" }));
    const sub = await within(again).findByRole("menu", { name: "Add to playlist" });
    await within(sub).findByText("No project playlists yet");
    fireEvent.click(within(sub).getByRole("menuitem", { name: "New playlist…" }));
    expect(screen.queryByRole("menu", { name: "Project actions" })).toBeNull();
    expect(await screen.findByTestId("new-playlist-dialog")).toBeTruthy();
  });

  it("dropping a folder and a .wav on a row links the .wav, warns about the rest, and Undo unlinks it", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    let drop: ((e: DragDropEvent) => void) | null = null;
    const base = mockTransport(mockLibrary("full"), {
      bounce_link_file: (a) => ({ id: 501, project_id: a.projectId }),
      bounce_link: () => ({ id: 501, project_id: null }),
    });
    setTransport({
      ...base,
      invoke: (c, a, ch) => {
        calls.push([c, a]);
        return base.invoke(c, a, ch);
      },
      onDragDrop: async (h) => {
        drop = h;
        return () => {};
      },
    });
    const toasts = { success: vi.spyOn(toast, "success"), error: vi.spyOn(toast, "error") };
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(rowNames().length).toBeGreaterThan(0));
    const row = screen.getAllByRole("row").find((r) => r.dataset.rowId)!;
    document.elementFromPoint = () => row;
    await waitFor(() => expect(drop).not.toBeNull());
    act(() => drop!({ type: "drop", paths: ["/Users/me/Bounces", "/Users/me/Bounces/Final.WAV"], position: { x: 10, y: 10 } }));
    await waitFor(() => expect(toasts.success).toHaveBeenCalled());
    expect(calls.filter(([c]) => c === "bounce_link_file").map(([, a]) => a)).toEqual([{ projectId: Number(row.dataset.rowId), path: "/Users/me/Bounces/Final.WAV", via: "drop" }]);
    expect(toasts.error).toHaveBeenCalledWith("Only audio files can be linked as bounces.");
    const [text, opts] = toasts.success.mock.calls.at(-1)! as unknown as [string, { action: { onClick: () => void } }];
    expect(text).toMatch(/^Linked 1 bounce to .+\.$/);
    act(() => opts.action.onClick());
    await waitFor(() => expect(calls.some(([c, a]) => c === "bounce_link" && a.bounceId === 501 && a.projectId === null)).toBe(true));
  });

  it("keyboard: ArrowDown selects the first row, Shift+F10 opens its menu and Escape gives the row its focus back", async () => {
    renderApp("full");
    await waitFor(() => expect(rowNames().length).toBeGreaterThan(2));
    expect(useUiStore.getState().selectedProjectId).toBeNull();
    fireEvent.keyDown(document.body, { key: "ArrowDown" });
    const firstId = Number(screen.getAllByRole("row").find((r) => r.dataset.rowId)!.dataset.rowId);
    await waitFor(() => expect(useUiStore.getState().selectedProjectId).toBe(firstId));
    const row = screen.getAllByRole("row").find((r) => r.dataset.rowId === String(firstId))!;
    row.focus();
    fireEvent.keyDown(row, { key: "ArrowDown" });
    await waitFor(() => expect(useUiStore.getState().selectedProjectId).not.toBe(firstId));
    const second = screen.getAllByRole("row").find((r) => r.dataset.rowId === String(useUiStore.getState().selectedProjectId))!;
    await waitFor(() => expect(document.activeElement).toBe(second));
    fireEvent.keyDown(second, { key: "F10", shiftKey: true });
    const menu = await screen.findByRole("menu", { name: "Project actions" });
    const open = within(menu).getAllByRole("menuitem")[0]!;
    expect(open.getAttribute("aria-keyshortcuts")).toBe(shortcutAria("CmdOrCtrl+Down"));
    fireEvent.keyDown(menu, { key: "Escape" });
    await waitFor(() => expect(document.activeElement).toBe(second));
  });
});

describe("the finished toggle", () => {
  it.each([
    ["a refusal is said", true],
    ["a success refreshes the lists quietly", false],
  ])("%s", async (_, fails) => {
    const sent: unknown[] = [];
    setTransport(
      mockTransport(mockLibrary("full"), {
        set_finished: (a) => {
          sent.push(a);
          if (fails) throw { kind: "database", message: "disk I/O error" };
          return null;
        },
      }),
    );
    const qc = makeQueryClient();
    const refresh = vi.spyOn(qc, "invalidateQueries");
    const error = vi.spyOn(toast, "error");
    await toggleFinished({ id: 4, finished: false }, qc);
    expect(sent).toEqual([{ projectId: 4, on: true }]);
    expect(error.mock.calls.length > 0).toBe(fails);
    expect(refresh.mock.calls.length > 0).toBe(!fails);
  });
});

describe("a playlist of projects", () => {
  // One playlist holding the first three projects of the mock library; the
  // core's answers read and change that membership as the real one does.
  function renderPlaylist(density: "default" | "compact" = "default") {
    const lib = mockLibrary("full");
    const members = new Set(lib.projects.slice(0, 3).map((p) => p.id));
    const removed: unknown[] = [];
    const record = (): PlaylistDto => ({
      id: 9,
      kind: "projects",
      name: "Finish this winter",
      folder_path: null,
      item_count: members.size,
      copied: 0,
      pending: 0,
      needs_attention: 0,
      updated_at: 1765000000,
      auto_key: null,
      auto_limit: null,
      auto_days: null,
      auto_refreshed_at: null,
      excluded_count: 0,
    });
    const inside = () => lib.projects.filter((p) => members.has(p.id));
    const handlers: Record<string, Handler> = {
      playlists_list: (a) => (a.kind === "projects" ? [record()] : []),
      playlist_items: (a) =>
        a.id === 9
          ? {
              playlist: record(),
              items: inside().map((p, i) => ({ entity_id: p.id, label: p.name, position: i, in_library: true, source_path: p.root_path, source_exists: true, copy_path: null, copy_status: null, copy_error: null, pinned: false, origin: null })),
              total: members.size,
            }
          : null,
      playlist_stats: () => statsOf(inside()),
      playlist_membership: (a) => (a.entityIds as number[]).map((id) => ({ entity_id: id, playlists: members.has(id) ? [record()] : [] })),
      projects_page: (a) => {
        const f = a.filter as MockFilter & { playlist_id: number | null };
        return projectsPage(f.playlist_id === 9 ? inside() : lib.projects, f, String(a.sort), String(a.dir), Number(a.limit), Number(a.offset));
      },
      playlist_remove: (a) => {
        removed.push(a);
        for (const id of a.entityIds as number[]) members.delete(id);
        return { deleted: 0, left_alone: 0, not_found: 0 };
      },
    };
    setTransport(mockTransport(lib, handlers));
    useUiStore.setState({ density, tourSeen: true });
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    act(() => useUiStore.getState().openPlaylist(9, "projects"));
    return { lib, removed, names: lib.projects.slice(0, 3).map((p) => p.name) };
  }

  const rowsOf = async (count: number) => {
    const grid = await screen.findByRole("grid", { name: "Projects" });
    await waitFor(() => expect(within(grid).getAllByRole("row").filter((r) => r.dataset.rowId)).toHaveLength(count), { timeout: 8000 });
    return within(grid).getAllByRole("row");
  };

  it.each([
    ["default", "222px"],
    ["compact", "198px"],
  ] as const)("at %s density the actions column holds the sixth button, %s wide", async (density, width) => {
    renderPlaylist(density);
    const [header, ...rows] = await rowsOf(3);
    expect(header!.style.gridTemplateColumns.split(" ").at(-1)).toBe(width);
    for (const row of rows) {
      const actions = within(row).getAllByRole("gridcell").at(-1)!;
      const buttons = within(actions).getAllByRole("button");
      expect(buttons).toHaveLength(6);
      expect(buttons.at(-1)!.getAttribute("data-tip")).toBe("Remove from this playlist");
    }
  });

  it("removes a project from the playlist, says so by name, and the list loses its row", async () => {
    const success = vi.spyOn(toast, "success");
    const { lib, removed, names } = renderPlaylist();
    const rows = await rowsOf(3);
    const row = rows.find((r) => r.dataset.rowId === String(lib.projects[1]!.id))!;
    fireEvent.click(within(row).getByRole("button", { name: `Remove ${names[1]} from this playlist` }));
    await waitFor(() => expect(removed).toEqual([{ id: 9, entityIds: [lib.projects[1]!.id] }]));
    await rowsOf(2);
    expect(rowNames().some((n) => n?.includes(names[1]!))).toBe(false);
    expect(success).toHaveBeenCalledWith(`Removed ${names[1]} from Finish this winter`);
  });

  it("the library's own projects page has no such button and keeps five", async () => {
    renderApp("full");
    const grid = await screen.findByRole("grid", { name: "Projects" });
    const all = await within(grid).findAllByRole("row", {}, { timeout: 8000 });
    const header = all[0]!;
    const row = all.find((x) => x.dataset.rowId)!;
    expect(header.style.gridTemplateColumns.split(" ").at(-1)).toBe("188px");
    expect(within(row).queryByRole("button", { name: /from this playlist$/ })).toBeNull();
    expect(within(within(row).getAllByRole("gridcell").at(-1)!).getAllByRole("button")).toHaveLength(5);
  });
});
