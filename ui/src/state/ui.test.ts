import { describe, expect, it, vi } from "vitest";
import { clampInspectorWidth, mergeUi, pushRecent, UI_DEFAULTS, UI_STORAGE_KEY, useUiStore } from "./ui";

describe("stored interface state", () => {
  it("falls back field by field on values it does not know", () => {
    const merged = mergeUi(
      {
        page: "nowhere",
        settingsTab: "secret",
        textScale: "huge",
        density: "comfortable",
        theme: "light",
        notesOpen: { project: true, sample: "yes", bogus: true },
        sidebarCollapsed: true,
      },
      UI_DEFAULTS,
    );
    expect(merged.page).toBe("projects");
    expect(merged.settingsTab).toBe("general");
    expect(merged.textScale).toBe("default");
    expect(merged.density).toBe("comfortable");
    expect(merged.notesOpen).toEqual({ project: true });
    expect(merged.sidebarCollapsed).toBe(true);
    expect("theme" in merged).toBe(false);
  });

  it("keeps a valid stored page", () => {
    expect(mergeUi({ page: "samples" }, UI_DEFAULTS).page).toBe("samples");
  });

  it("keeps recent searches unique ignoring case, newest first, at most 8", () => {
    expect(pushRecent(["Kick", "snare"], "kick")).toEqual(["kick", "snare"]);
    expect(pushRecent(["a"], "   ")).toEqual(["a"]);
    const many = Array.from({ length: 8 }, (_, i) => `q${i}`);
    expect(pushRecent(many, "new")).toHaveLength(8);
    expect(pushRecent(many, "new")[0]).toBe("new");
  });

  it("limits the inspector width", () => {
    expect(clampInspectorWidth(10)).toBe(300);
    expect(clampInspectorWidth(999)).toBe(460);
    expect(clampInspectorWidth(333.6)).toBe(334);
  });
});

describe("loading the stored record", () => {
  const load = async (text: string) => {
    useUiStore.setState({ ...UI_DEFAULTS });
    localStorage.setItem(UI_STORAGE_KEY, text);
    await useUiStore.persist.rehydrate();
    return useUiStore.getState();
  };

  it("takes a stored page and writes only the persisted fields back", async () => {
    const s = await load(JSON.stringify({ state: { page: "presets", paletteOpen: true }, version: 0 }));
    expect(s.page).toBe("presets");
    s.setPage("samples");
    const stored = JSON.parse(localStorage.getItem(UI_STORAGE_KEY)!);
    expect(stored.version).toBe(0);
    expect(stored.state.page).toBe("samples");
    expect("navigations" in stored.state).toBe(false);
    expect("paletteOpen" in stored.state).toBe(false);
  });

  it("keeps the defaults for a record that is not JSON or of another version", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect((await load("{not json")).page).toBe("projects");
    expect((await load(JSON.stringify({ state: { page: "samples" }, version: 3 }))).page).toBe("projects");
    expect([...spy.mock.calls, ...log.mock.calls].flat().join(" ")).toContain(
      "State loaded from storage couldn't be migrated since no migrate function was provided",
    );
    spy.mockRestore();
    log.mockRestore();
  });
});

describe("opening a playlist", () => {
  it.each([
    ["from the samples page", { page: "samples" as const, selectedPlaylistId: null }, 7, null],
    ["from another playlist", { page: "playlist" as const, selectedPlaylistId: 3 }, 7, null],
    ["again, the same playlist", { page: "playlist" as const, selectedPlaylistId: 7 }, 7, 42],
  ])("%s: the selection of its kind is let go only when the playlist changes", (_, from, id, kept) => {
    useUiStore.setState({ ...UI_DEFAULTS, ...from, selectedSampleId: 42, selectedProjectId: 5 });
    useUiStore.getState().openPlaylist(id, "samples");
    expect(useUiStore.getState()).toMatchObject({ page: "playlist", selectedPlaylistId: id, selectedSampleId: kept, selectedProjectId: 5 });
  });
});
