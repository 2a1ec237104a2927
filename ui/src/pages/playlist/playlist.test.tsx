import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { toast } from "sonner";
import { App } from "../../App";
import type { AutoExclusionDto, CopyStatusDto, PlaylistDto, PlaylistItemDto } from "../../core/dto";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport, type Transport } from "../../core/shell";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { mockLibrary, mockTransport, type Handler } from "../../mock/core";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";

const playlist = (over: Partial<PlaylistDto>): PlaylistDto => ({
  id: 1,
  kind: "samples",
  name: "Kicks that work",
  folder_path: "/home/producer/Music/Quorvelle/Playlists/Kicks that work",
  item_count: 2,
  copied: 2,
  pending: 0,
  needs_attention: 0,
  updated_at: 1765000000,
  auto_key: null,
  auto_limit: null,
  auto_days: null,
  auto_refreshed_at: null,
  excluded_count: 0,
  ...over,
});

const item = (id: number, copy_status: CopyStatusDto): PlaylistItemDto => ({
  entity_id: id,
  label: `Sample ${id}.wav`,
  position: id,
  in_library: true,
  source_path: `/s/${id}.wav`,
  source_exists: true,
  copy_path: null,
  copy_status,
  copy_error: null,
  pinned: false,
  origin: null,
});

interface World {
  own: PlaylistDto[];
  curations: PlaylistDto[];
  items: Map<number, PlaylistItemDto[]>;
  left: AutoExclusionDto[];
  sorter: "on" | "off";
  calls: { name: string; args: Record<string, unknown> }[];
}

function handlers(w: World): Record<string, Handler> {
  const all = () => [...w.own, ...w.curations];
  const record = (name: string, f: Handler): Handler => (args, ch) => {
    w.calls.push({ name, args });
    return f(args, ch);
  };
  return {
    playlists_list: (a) => w.own.filter((p) => p.kind === a.kind),
    auto_playlists_list: () => w.curations,
    playlist_items: (a) => {
      const p = all().find((x) => x.id === a.id);
      const items = w.items.get(Number(a.id)) ?? [];
      return p ? { playlist: p, items, total: items.length } : null;
    },
    playlist_membership: (a) => (a.entityIds as number[]).map((id) => ({ entity_id: id, playlists: all().filter((p) => w.items.get(p.id)?.some((i) => i.entity_id === id)) })),
    auto_playlist_stale_copies: () => [],
    auto_playlist_exclusions: () => w.left,
    auto_playlist_unexclude: record("auto_playlist_unexclude", (a) => {
      w.left = w.left.filter((x) => !(a.entityKeys as string[]).includes(x.entity_key));
      return null;
    }),
    auto_playlist_exclude: record("auto_playlist_exclude", () => null),
    playlist_delete: record("playlist_delete", (a) => {
      w.own = w.own.filter((p) => p.id !== a.id);
      return { deleted: 3, left_alone: 2, not_found: 0 };
    }),
    analysis_status: () => ({ running: false, phase: "preparing", done: 0, total: 0, pending: false, last_pass_at: null, sorter: { state: w.sorter } }),
  };
}

function world(over: Partial<World> = {}): World {
  return { own: [], curations: [], items: new Map(), left: [], sorter: "off", calls: [], ...over };
}

function renderApp(w: World, wrap: (t: Transport) => Transport = (t) => t) {
  setTransport(wrap(mockTransport(mockLibrary("full"), handlers(w))));
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

async function openMenu(name: string) {
  fireEvent.click(await screen.findByRole("button", { name: `Playlist actions for ${name}` }));
  return screen.findByRole("menu");
}

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS, page: "samples", tourSeen: true }));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe("the playlist sections and page", () => {
  it("deletes a playlist with the folder kept when the box is off and counts the files left alone", async () => {
    const success = vi.spyOn(toast, "success");
    const w = world({ own: [playlist({})], items: new Map([[1, [item(11, "copied"), item(12, "copied")]]]) });
    renderApp(w);
    act(() => useUiStore.getState().openPlaylist(1, "samples"));
    const menu = await openMenu("Kicks that work");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Delete…" }));
    const dialog = await screen.findByTestId("delete-playlist-dialog");
    const box = within(dialog).getByRole("checkbox", { name: "Also delete the folder and the 2 files Quorvelle copied into it" });
    fireEvent.click(box);
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete playlist" }));
    await waitFor(() => expect(success).toHaveBeenCalledWith("Deleted. 2 files changed since Quorvelle copied them, so they were left alone."));
    expect(w.calls.find((c) => c.name === "playlist_delete")?.args).toEqual({ id: 1, deleteFolder: false });
    // The page showed the deleted playlist: it returns to the samples list.
    expect(useUiStore.getState().page).toBe("samples");
    expect(await screen.findByText("No sample playlists yet")).toBeTruthy();
  });

  it("opens a samples playlist without the library's filter text, gives it back after, and lights only the playlist", async () => {
    const w = world({ own: [playlist({})], items: new Map([[1, [item(11, "copied"), item(12, "copied")]]]) });
    const pages: (string | null)[] = [];
    renderApp(w, (base) => ({
      ...base,
      invoke: (c, a, ch) => {
        if (c === "samples_page" && a.playlistId === 1) pages.push(a.text as string | null);
        return base.invoke(c, a, ch);
      },
    }));
    const field = await screen.findByRole("textbox", { name: "Filter samples" });
    fireEvent.change(field, { target: { value: "Clave-808.aif" } });
    act(() => useUiStore.getState().openPlaylist(1, "samples"));
    await screen.findByRole("heading", { level: 1, name: "Kicks that work" });
    await waitFor(() => expect((screen.getByRole("textbox", { name: "Filter samples" }) as HTMLInputElement).value).toBe(""));
    await waitFor(() => expect(pages.at(-1)).toBeNull());
    expect(screen.getByRole("button", { name: /^Samples/ }).getAttribute("aria-current")).toBeNull();
    act(() => useUiStore.getState().setPage("samples"));
    await waitFor(() => expect((screen.getByRole("textbox", { name: "Filter samples" }) as HTMLInputElement).value).toBe("Clave-808.aif"));
  });

  it("lists the playlist again once the core says a listed playlist's files came or went", async () => {
    const w = world({ own: [playlist({})], items: new Map([[1, [item(11, "copied"), item(12, "copied")]]]) });
    let presences = 0;
    const listed: string[] = [];
    renderApp(w, (base) => ({
      ...base,
      invoke: (c, a, ch) => {
        if (c === "background_status") return Promise.resolve({ watching: true, state: "idle", pending: 0, last_pass_at: null, presences_changed: presences });
        if (c === "playlist_items" || (c === "samples_page" && a.playlistId === 1)) listed.push(c);
        return base.invoke(c, a, ch);
      },
    }));
    act(() => useUiStore.getState().openPlaylist(1, "samples"));
    await screen.findByRole("heading", { level: 1, name: "Kicks that work" });
    await waitFor(() => expect(listed).toContain("samples_page"));
    const before = { items: listed.filter((c) => c === "playlist_items").length, rows: listed.filter((c) => c === "samples_page").length };
    presences = 1;
    // The status is asked for every five seconds.
    await waitFor(
      () => {
        expect(listed.filter((c) => c === "playlist_items").length).toBeGreaterThan(before.items);
        expect(listed.filter((c) => c === "samples_page").length).toBeGreaterThan(before.rows);
      },
      { timeout: 15000 },
    );
  }, 30000);

  it("offers Copy files only while an item waits or went wrong", async () => {
    const w = world({ own: [playlist({})], items: new Map([[1, [item(11, "copied"), item(12, "copied")]]]) });
    const { unmount } = renderApp(w);
    act(() => useUiStore.getState().openPlaylist(1, "samples"));
    await screen.findByRole("heading", { level: 1, name: "Kicks that work" });
    expect(screen.getByText("2 sounds")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Copy files" })).toBeNull();
    unmount();

    for (const [state, field] of [
      ["failed", "needs_attention"],
      ["missing_source", "needs_attention"],
    ] as const) {
      const bad = world({ own: [playlist({ copied: 1, [field]: 1 })], items: new Map([[1, [item(11, "copied"), item(12, state)]]]) });
      const r = renderApp(bad);
      act(() => useUiStore.getState().openPlaylist(1, "samples"));
      expect(await screen.findByRole("button", { name: "Copy files" })).toBeTruthy();
      expect(screen.getByText("2 sounds · 1 needs attention")).toBeTruthy();
      r.unmount();
    }
  });

  it.each([
    ["family:drums", "on", true],
    ["family:drums", "off", false],
    ["most_used", "on", false],
  ] as const)("asks before keeping a sound out of a %s Curation (sorter %s); mentions teaching: %s", async (key, sorter, teach) => {
    const c = playlist({ id: 5, name: "Drums", folder_path: null, auto_key: key, copied: 0, item_count: 1 });
    const w = world({ curations: [c], items: new Map([[5, [item(11, "pending")]]]), sorter });
    renderApp(w);
    act(() => {
      useUiStore.getState().openPlaylist(5, "samples");
      useUiStore.getState().selectSample(11);
    });
    fireEvent.click(await screen.findByRole("button", { name: "Not this one" }));
    const dialog = await screen.findByTestId("keep-out-dialog");
    expect(within(dialog).getByText("Keep this sound out of “Drums”?")).toBeTruthy();
    await waitFor(() => expect(within(dialog).queryByText("The sound sorter learns from this too.") !== null).toBe(teach));
    fireEvent.click(within(dialog).getByRole("button", { name: "Leave it out" }));
    await waitFor(() => expect(w.calls.find((x) => x.name === "auto_playlist_exclude")?.args).toEqual({ id: 5, entityIds: [11] }));
  });

  it("empties the left-out list when the last sound is put back", async () => {
    const c = playlist({ id: 5, name: "Most used", auto_key: "most_used", excluded_count: 1 });
    const w = world({ curations: [c], left: [{ entity_key: "sample:/s/9.wav", label: "Old Kick.wav" }] });
    renderApp(w);
    const menu = await openMenu("Most used");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Left-out sounds…" }));
    const dialog = await screen.findByTestId("left-out-dialog");
    fireEvent.click(await within(dialog).findByRole("button", { name: "Put back Old Kick.wav" }));
    expect(await within(dialog).findByText("Nothing is left out of this one.")).toBeTruthy();
    expect(w.calls.find((x) => x.name === "auto_playlist_unexclude")?.args).toEqual({ id: 5, entityKeys: ["sample:/s/9.wav"] });
  });

  it("reaches the sections through the rail's Playlists popover, where playlists have no menu", async () => {
    const w = world({ own: [playlist({})], curations: [playlist({ id: 5, name: "Most used", auto_key: "most_used" })] });
    useUiStore.setState({ sidebarCollapsed: true });
    renderApp(w);
    await screen.findByRole("button", { name: /^Samples/ });
    expect(screen.queryByRole("region", { name: "Playlists" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Playlists" }));
    const popover = await screen.findByTestId("rail-playlists");
    await within(popover).findByRole("button", { name: /Kicks that work/ });
    expect(within(popover).queryByRole("button", { name: "Playlist actions for Kicks that work" })).toBeNull();
    expect(within(popover).queryByRole("button", { name: "New playlist" })).toBeNull();
    expect(within(popover).getByRole("button", { name: "Playlist actions for Most used" })).toBeTruthy();
    fireEvent.click(within(popover).getByRole("button", { name: /Kicks that work/ }));
    expect(useUiStore.getState().selectedPlaylistId).toBe(1);
    await waitFor(() => expect(screen.queryByTestId("rail-playlists")).toBeNull());
  });

  it("says a playlist is gone when the core no longer has it", async () => {
    renderApp(world());
    act(() => useUiStore.getState().openPlaylist(99, "presets"));
    expect(await screen.findByText("That playlist is gone")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to presets" }));
    expect(useUiStore.getState().page).toBe("presets");
  });
});
