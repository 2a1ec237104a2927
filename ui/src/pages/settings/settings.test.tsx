import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { NO_UPDATE_SERVER } from "./AboutTab";
import { NO_CATALOGUE } from "../collections/model";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { Toaster } from "sonner";
import type { CatalogueTargetDto, LiveAppDto } from "../../core/dto";
import { makeQueryClient } from "../../core/queryClient";
import { queryKeys } from "../../core/queryKeys";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport, type Handler } from "../../mock/core";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { useCatalogueSaveStore } from "./catalogueCopy";
import { addPlace, chosenLive, inLiveView, platformLine, SETTING_DEFAULTS, targetLine } from "./model";
import { userLibraryLine } from "./CollectionsTab";
import { SettingsPage } from "./SettingsPage";
import { platformWords, WORDS } from "../../core/platform";

const app = (name: string, is_beta = false): LiveAppDto => ({ name, path: `/Applications/${name}.app`, version: "12", is_beta });
const target = (patch: Partial<CatalogueTargetDto>): CatalogueTargetDto => ({
  install_to: "collections",
  folder: "/x/Quorvelle Collections",
  exists: true,
  missing: false,
  chains: 3,
  category_folders: 0,
  in_live: { state: "listed", live_version: "12.1", crumbs: [] },
  guide: "not_seen",
  ...patch,
});

describe("settings rules", () => {
  const apps = [app("Live 11"), app("Live 12"), app("Live 12 Beta", true)];
  it.each<[string, LiveAppDto[], string | null, string | null, string | null]>([
    ["nothing stored picks the last release", apps, null, null, "/Applications/Live 12.app"],
    ["an empty stored text counts as none", apps, "", null, "/Applications/Live 12.app"],
    ["a stored app no longer listed stays chosen, so no row is", apps, "/Applications/Live 10.app", null, "/Applications/Live 10.app"],
    ["a pick wins", apps, "/Applications/Live 11.app", "/Applications/Live 12 Beta.app", "/Applications/Live 12 Beta.app"],
    ["only betas leaves none", [app("B", true)], null, null, null],
  ])("chosen Live: %s", (_n, list, stored, picked, want) => expect(chosenLive(list, stored, picked)).toBe(want));

  it.each<[string, Partial<CatalogueTargetDto>, string, string | null, boolean]>([
    ["missing", { missing: true }, "Folder missing", null, false],
    ["user library", { in_live: { state: "user_library", live_version: null, crumbs: [] } }, "In Live's browser", null, false],
    ["listed for the user library", { install_to: "user_library" }, "In Live's browser", "Checked in Live 12.1's list of Places", false],
    ["listed", {}, "In Live's browser", "Checked in Live 12.1's list of Places · new chains show up there by themselves", true],
    ["waiting", { in_live: { state: "not_listed", live_version: null, crumbs: [] }, guide: "done" }, "Waiting to confirm", null, true],
    ["not listed", { in_live: { state: "not_listed", live_version: null, crumbs: [] } }, "Not in Live's browser", null, true],
    ["no live", { in_live: { state: "no_live", live_version: null, crumbs: [] } }, "Couldn't check", null, true],
    ["unreadable", { in_live: { state: "unreadable", live_version: null, crumbs: [] } }, "Couldn't check", null, true],
  ])("in Live: %s", (_n, patch, badge, detail, guide) => expect(inLiveView(target(patch))).toMatchObject({ badge, detail, guide }));

  it("words the place, the chain count and the platform", () => {
    expect(addPlace("folder", null)).toBe("your chosen folder");
    expect(addPlace("folder", "/a/My Racks")).toBe("My Racks");
    expect(targetLine(target({ chains: 1, category_folders: 2 }))?.text).toBe("1 chain in 2 category folders");
    expect(targetLine(target({ exists: false }))?.text).toBe("Made when you add your first chain");
    expect(targetLine(target({ missing: true, install_to: "folder", folder: "/a/Racks" }))).toEqual({ caution: true, text: "Can't find the Racks folder" });
    expect(platformLine("macos", "aarch64")).toBe("macOS · Apple silicon");
    expect(platformLine("linux", "riscv64")).toBe("Linux · riscv64");
    // An x86_64 Linux machine may well be AMD: its architecture is named, not a maker.
    expect(platformLine("linux", "x86_64")).toBe("Linux · x86-64");
    expect(platformLine("linux", "aarch64")).toBe("Linux · ARM64");
    expect(userLibraryLine({ root: null, subfolder: null, suggested_root: "/Users/p/Music/Ableton/User Library", suggested_subfolder: "Presets/Q" })).toBe(
      "…/Ableton/User Library/…/Presets/Q",
    );
  });
});

function mount(extra: Record<string, Handler> = {}): { qc: QueryClient } {
  setTransport(mockTransport(mockLibrary("empty"), extra));
  const qc = makeQueryClient();
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        <Toaster />
        <SettingsPage />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { qc };
}

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS, page: "settings" });
  useCatalogueSaveStore.setState({ saving: null });
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the settings page", () => {
  it("restores the fourteen settings, leaves Collections and renders alone and stays on Advanced", async () => {
    const written: [string, string][] = [];
    const other = vi.fn(() => null);
    mount({
      set_setting: (a) => {
        written.push([String(a.key), String(a.value)]);
        return null;
      },
      set_catalogue_settings: other,
      curations_include_renders_set: other,
    });
    act(() => useUiStore.setState({ settingsTab: "advanced", density: "compact" }));
    fireEvent.click(await screen.findByRole("button", { name: "Restore all settings to defaults…" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Restore all settings?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Restore" }));
    expect(await screen.findByText("Settings restored")).toBeTruthy();
    expect(Object.fromEntries(written)).toEqual(SETTING_DEFAULTS);
    expect(other).not.toHaveBeenCalled();
    expect(useUiStore.getState()).toMatchObject({ page: "settings", settingsTab: "advanced", density: "default" });
  });

  it("says so when one restore write fails", async () => {
    mount({
      set_setting: (a) => {
        if (a.key === "bounce_watch") throw { kind: "io", message: "disk full" };
        return null;
      },
    });
    act(() => useUiStore.setState({ settingsTab: "advanced" }));
    fireEvent.click(await screen.findByRole("button", { name: "Restore all settings to defaults…" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Restore" }));
    expect(await screen.findByText("Some settings could not be restored. Try Restore again.")).toBeTruthy();
  });

  it.each([
    [false, "No copy of Ableton Live here: Live has no Linux version. Sets open with the system's default app."],
    [true, "No Ableton Live in Applications. Sets open with the Mac's default app."],
  ])("with no Live listed, General says what is true of the system (Mac: %s)", (mac, want) => {
    expect(platformWords(mac).noLiveApps).toBe(want);
  });

  it("General with no Live listed reads this system's sentence and names no folder", async () => {
    mount({ list_live_apps: () => [] });
    expect(await screen.findByText(WORDS.noLiveApps)).toBeTruthy();
    expect(screen.queryByText(/\/Applications/)).toBeNull();
  });

  it("lands on diagnostics: opens the panel, highlights it and clears the highlight after the found time", async () => {
    mount();
    await screen.findByRole("tab", { name: "General" });
    vi.useFakeTimers();
    act(() => useUiStore.getState().openSettings("diagnostics"));
    const heading = screen.getByRole("button", { name: "Diagnostics" });
    expect(heading.getAttribute("aria-expanded")).toBe("true");
    expect(useUiStore.getState()).toMatchObject({ settingsTab: "advanced", settingsFound: "diagnostics", settingsSection: null });
    const panel = () => heading.closest("section")!.className;
    expect(panel()).toContain("ndx-panel--found");
    act(() => vi.advanceTimersByTime(1150));
    expect(panel()).toContain("ndx-panel--found");
    act(() => vi.advanceTimersByTime(100));
    expect(panel()).not.toContain("ndx-panel--found");
  });

  it("reads Quorvelle before app_info answers, and then the core's version", async () => {
    let answer: (v: unknown) => void = () => {};
    mount({ app_info: () => new Promise((r) => (answer = r)) });
    act(() => useUiStore.setState({ settingsTab: "about" }));
    expect(await screen.findByText(/^Quorvelle/, { selector: "p" })).toBeTruthy();
    expect(screen.queryByText(/^Version /)).toBeNull();
    act(() => answer({ name: "Quorvelle", version: "1.0.1", build: "release", os: "linux", arch: "x86_64", shell_version: "x", copyright: null }));
    expect(await screen.findByText("Version 1.0.1")).toBeTruthy();
  });

  it("a build with no update server says so and offers no check; one with a server offers it", async () => {
    mount();
    act(() => useUiStore.setState({ settingsTab: "about" }));
    expect((await screen.findByText(/no update server/)).textContent).toContain(NO_UPDATE_SERVER);
    expect(screen.queryByRole("button", { name: "Check for updates" })).toBeNull();
    expect(screen.queryByRole("switch", { name: "Check for updates automatically" })).toBeNull();
    cleanup();
    mount({ update_status: () => ({ current: "1.0.1", configured: true, last_checked_at: null, needs_macos: null }) });
    act(() => useUiStore.setState({ settingsTab: "about" }));
    expect(await screen.findByRole("button", { name: "Check for updates" })).toBeTruthy();
  });
});

describe("the Collections panels", () => {
  beforeEach(() => useUiStore.setState({ settingsTab: "collections" }));

  it("a cancelled picker leaves the place; a folder place without a folder reads its words", async () => {
    const saves = vi.fn((a: Record<string, unknown>) => ({ ...(a.settings as object), collections_folder: "/c" }));
    window.prompt = vi.fn(() => null);
    mount({
      catalogue_settings: () => ({ install_to: "folder", folder: null, sort_by_category: true, downloads_folder: null, connect: false, collections_folder: "/c", on_install: "add", reveal_after_download: true, auto_update: true }),
      set_catalogue_settings: saves,
    });
    expect(await screen.findByRole("radio", { name: "Add to your chosen folder" })).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Quorvelle Collections" }));
    await waitFor(() => expect(saves).toHaveBeenCalledTimes(1));
    await waitFor(() => expect((screen.getByRole("radio", { name: "Quorvelle Collections" }) as HTMLInputElement).checked).toBe(true));
    await waitFor(() => expect(useCatalogueSaveStore.getState().saving).toBeNull());
    saves.mockClear();
    fireEvent.click(screen.getByRole("radio", { name: "A folder you choose…" }));
    await waitFor(() => expect(window.prompt).toHaveBeenCalled());
    expect(saves).not.toHaveBeenCalled();
    expect((screen.getByRole("radio", { name: "Quorvelle Collections" }) as HTMLInputElement).checked).toBe(true);
  });

  it("two quick changes both end up stored", async () => {
    const stored: Record<string, unknown> = { install_to: "collections", folder: null, sort_by_category: true, downloads_folder: null, connect: false, collections_folder: "/c", on_install: "add", reveal_after_download: true, auto_update: true };
    const releases: (() => void)[] = [];
    mount({
      catalogue_settings: () => stored,
      set_catalogue_settings: async (a) => {
        // The first save finishes last unless the interface waits for it.
        await new Promise<void>((r) => releases.push(r));
        Object.assign(stored, a.settings);
        return stored;
      },
    });
    const sort = await screen.findByRole("switch", { name: "Sort chains into category folders" });
    await waitFor(() => expect(sort.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(sort);
    fireEvent.click(screen.getByRole("switch", { name: "Update chains you added when a new version comes out" }));
    await waitFor(() => expect(releases).toHaveLength(1));
    await act(async () => releases.shift()!());
    await waitFor(() => expect(releases).toHaveLength(1));
    await act(async () => releases.shift()!());
    await waitFor(() => expect(useCatalogueSaveStore.getState().saving).toBeNull());
    expect(stored).toMatchObject({ sort_by_category: false, auto_update: false });
  });

  it("with no User Library the chain-target dialog offers only a folder", async () => {
    mount({
      catalogue_settings: () => ({ install_to: "user_library", folder: null, sort_by_category: true, downloads_folder: null, connect: false, collections_folder: "/c", on_install: "add", reveal_after_download: true, auto_update: true }),
      chain_install_target: () => ({ root: null, subfolder: null, suggested_root: null, suggested_subfolder: "" }),
    });
    expect(await screen.findByText(`No User Library found on this ${WORDS.computer}.`)).toBeTruthy();
    fireEvent.click(within(screen.getByRole("region", { name: "Where chains go" })).getByRole("button", { name: "Change…" }));
    const dialog = await screen.findByRole("dialog", { name: "Where should installed chains go?" });
    expect(within(dialog).getByText("Quorvelle could not find Live’s User Library, so pick a folder yourself.")).toBeTruthy();
    expect(within(dialog).queryByText("Live’s User Library")).toBeNull();
    expect(within(dialog).getByRole("button", { name: /Choose a folder…/ })).toBeTruthy();
  });

  it("a missing folder shows its badge without the guide", async () => {
    mount({ catalogue_target: () => target({ missing: true }) });
    expect(await screen.findByText("Folder missing")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Show me how" })).toBeNull();
  });

  it("a build with no catalog says so instead of offering a connection that cannot work", async () => {
    mount({ catalogue_status: () => ({ state: "not_configured", channel: "stable", testing: false, sequence: null, generated_at: null, checked_at: null, items: 0, installed: 0, updates: 0 }) });
    expect(await screen.findByText(NO_CATALOGUE)).toBeTruthy();
    expect(screen.queryByRole("switch", { name: "Connect to Collections" })).toBeNull();
  });

  it("switching the connection off puts the reply into the cached status at once", async () => {
    const reply = { state: "not_connected", channel: "stable", testing: false, sequence: null, generated_at: null, checked_at: null, items: 0, installed: 0, updates: 0 };
    const { qc } = mount({
      catalogue_settings: () => ({ install_to: "collections", folder: null, sort_by_category: true, downloads_folder: null, connect: true, collections_folder: "/c", on_install: "add", reveal_after_download: true, auto_update: true }),
      catalogue_connect: () => reply,
    });
    const sw = await screen.findByRole("switch", { name: "Connect to Collections" });
    await waitFor(() => expect(sw.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(sw);
    await waitFor(() => expect(qc.getQueryData(queryKeys.catalogueStatus)).toEqual(reply));
  });
});
