import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBounceDialogs } from "../../components/bounces/actions";
import { crateDigSounds } from "../../components/crateDig/sounds";
import { countWords } from "../../components/folders/texts";
import type { BackgroundStatusDto, BounceWatchStatusDto, SerumFoldersDto } from "../../core/dto";
import { setTransport } from "../../core/shell";
import { matchStatus, type Handler } from "../../mock/core";
import { analysisWith } from "../../mock/filing";
import { hover, mountOverMock } from "../../mock/mount";
import { UI_DEFAULTS, useUiStore, type SettingsTab } from "../../state/ui";
import { analysisErrorLine, analysisState, backgroundWords, onlineOnlyText, serumNotes } from "./libraryWords";
import { SHOWN_DEFAULTS } from "./model";
import { SettingsPage } from "./SettingsPage";
import { revealPlace, WORDS } from "../../core/platform";

const background = (patch: Partial<BackgroundStatusDto>): BackgroundStatusDto => ({ watching: true, state: "idle", pending: 0, last_pass_at: null, presences_changed: 0, ...patch });
const serum = (patch: Partial<SerumFoldersDto>): SerumFoldersDto => ({
  folders: [{ serum: "serum2", path: "/Users/p/Documents/Xfer/Serum 2 Presets", found_from: "prefs", presets: 1 }],
  notes: [],
  cloud_only: 0,
  copy_folder: "/Users/p/Documents/Xfer/Serum 2 Presets/Presets/User/Quorvelle",
  copy_folder_exists: true,
  copies: 12,
  copies_changed: 0,
  copies_gone: 0,
  copied_ever: true,
  keep_up_to_date: true,
  copy_refused: null,
  ...patch,
});
const watchStatus = (patch: Partial<BounceWatchStatusDto>): BounceWatchStatusDto => ({
  on: true,
  watching: true,
  live_log: "recognised",
  live_folder: "/Users/p/Library/Preferences/Ableton/Live 12.1",
  last_caught_at: null,
  changes: 0,
  unlinked: 0,
  pending: 0,
  ...patch,
});
const SETTINGS = SHOWN_DEFAULTS;

function open(tab: SettingsTab, handlers: Record<string, Handler> = {}) {
  useUiStore.setState({ ...UI_DEFAULTS, page: "settings", settingsTab: tab });
  return mountOverMock(<SettingsPage />, { get_settings: () => SETTINGS, ...handlers });
}

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS }));
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("library settings words", () => {
  it.each<[string, BackgroundStatusDto | undefined, string]>([
    ["none yet", undefined, ""],
    ["off", background({ watching: false, pending: 3 }), "Automatic updates off"],
    ["one pending", background({ pending: 1, state: "settling" }), "Updating 1 project…"],
    ["many pending", background({ pending: 1234, state: "scanning" }), `Updating ${(1234).toLocaleString()} projects…`],
    ["scanning", background({ state: "scanning" }), "Checking…"],
    ["up to date", background({}), "Up to date"],
  ])("background words: %s", (_n, s, want) => expect(backgroundWords(s)).toBe(want));

  it.each<[string, Parameters<typeof analysisWith>[0] | null, ReturnType<typeof analysisState>]>([
    ["no reply yet", null, "checking"],
    ["not ready beats running", { ready: false, running: true }, "not-ready"],
    ["running beats a scan", { running: true, scan_running: true }, "running"],
    ["a scan beats owed work", { scan_running: true, pending: true }, "scan"],
    ["owed", { pending: true }, "owed"],
    ["stopped work is not owed", { pending: true, stopped: true }, null],
    ["nothing", {}, null],
  ])("analysis state: %s", (_n, patch, want) => expect(analysisState(patch === null ? undefined : analysisWith(patch))).toBe(want));

  const LIBRARY = "The last analysis couldn't read or save the library. Press Analyze now to try again.";
  const OTHER = "The last analysis could not run. Press Analyze now to try again.";
  it.each([
    ["database error: disk image is malformed", LIBRARY],
    ["  IO Error: no space left", LIBRARY],
    ["io error", LIBRARY],
    ["the Library could not be opened (locked)", LIBRARY],
    ["database error: attempt to write a readonly database", LIBRARY],
    ["database error: database or disk is full", LIBRARY],
    ["decoder crashed on a database error", OTHER],
    ["model missing", OTHER],
  ])("error line for %j", (error, want) => expect(analysisErrorLine(error)).toBe(want));

  it("counts projects in the singular and the plural", () => {
    expect(countWords(1, "project is", "projects are")).toBe("1 project is");
    expect(countWords(2400, "project is", "projects are")).toBe(`${(2400).toLocaleString()} projects are`);
    expect(onlineOnlyText(1, 1)).toBe(`1 of 1 project is stored online only. Quorvelle lists them all, and reads each one once it's on this ${WORDS.computer}.`);
    expect(onlineOnlyText(0, 5)).toBe(`Every project is on this ${WORDS.computer}.`);
  });

  it("Serum notes: a Quorvelle folder gone replaces the copies line", () => {
    expect(serumNotes(serum({ copy_folder_exists: false, copies_changed: 2 }))).toEqual([
      "Quorvelle only reads these folders. It writes only into its own Quorvelle folder, when you press Copy to Serum.",
      "The Quorvelle folder isn’t there anymore, so nothing is kept up to date. Copy to Serum makes it again.",
      "2 copies changed since — yours now, never removed.",
    ]);
    expect(serumNotes(serum({ notes: ["serum1_folder_refused", "something_new"], cloud_only: 3, copies: 1, keep_up_to_date: false }))).toEqual([
      `${WORDS.system} is not letting Quorvelle read Serum’s presets folder.`,
      "3 online only — not counted.",
      "Quorvelle only reads these folders. It writes only into its own Quorvelle folder, when you press Copy to Serum.",
      "1 copy in Presets ▸ User ▸ Quorvelle",
    ]);
    expect(serumNotes(serum({ folders: [], copy_refused: "no" }))).toEqual([]);
  });
});

describe("the Library tab", () => {
  it("polls while shown and stops once another tab is shown", async () => {
    const calls = { background_status: 0, analysis_status: 0, bounce_watch_status: 0, bounce_match_status: 0 };
    const count = (name: keyof typeof calls, reply: unknown) => () => {
      calls[name]++;
      return reply;
    };
    vi.useFakeTimers({ shouldAdvanceTime: true });
    open("library", {
      background_status: count("background_status", background({})),
      analysis_status: count("analysis_status", analysisWith()),
      bounce_watch_status: count("bounce_watch_status", watchStatus({})),
      bounce_match_status: count("bounce_match_status", matchStatus({})),
    });
    await screen.findByRole("heading", { name: "Scanning" });
    await waitFor(() => expect(calls.background_status).toBeGreaterThan(0));
    const first = { ...calls };
    await act(() => vi.advanceTimersByTimeAsync(5100));
    for (const k of Object.keys(calls) as (keyof typeof calls)[]) expect(calls[k], k).toBeGreaterThan(first[k]);
    act(() => useUiStore.getState().setSettingsTab("general"));
    await screen.findByRole("heading", { name: "Appearance" });
    const left = { ...calls };
    await act(() => vi.advanceTimersByTimeAsync(20000));
    expect(calls).toEqual(left);
  });

  it("with automatic updates off, dims and disables Scan intensity and says so", async () => {
    open("library", { get_settings: () => ({ ...SETTINGS, background_scan: false }), background_status: () => background({ watching: false }) });
    await screen.findByText("Automatic updates off");
    const intensity = screen.getByRole("radiogroup", { name: "Scan intensity" });
    await waitFor(() => expect((within(intensity).getByRole("radio", { name: "Low" }) as HTMLInputElement).disabled).toBe(true));
    expect((within(intensity).getByRole("radio", { name: "Normal" }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByTestId("scan-intensity").className).toContain("opacity-50");
    expect(screen.getByTestId("background-line").textContent).toBe("Automatic updates off · Last scan never");
  });

  it.each<[BounceWatchStatusDto["live_log"], boolean]>([
    ["absent", false],
    ["not_yet", false],
    ["recognised", false],
    ["unrecognised", true],
    ["drifting", true],
  ])("Live's log %s shows the log line: %s", async (live_log, shown) => {
    open("library", { bounce_watch_status: () => watchStatus({ live_log }) });
    await screen.findByRole("switch", { name: "Watch for bounces" });
    const line = "Live's log isn't one Quorvelle recognizes (/Users/p/Library/Preferences/Ableton/Live 12.1). Bounces are kept in Unlinked bounces.";
    if (shown) expect(await screen.findByText(line)).toBeTruthy();
    else {
      await waitFor(() => expect(screen.getByRole("switch", { name: "Watch for bounces" }).getAttribute("aria-checked")).toBe("true"));
      await new Promise((r) => setTimeout(r, 30));
      expect(screen.queryByText(/Live's log isn't/)).toBeNull();
    }
  });

  it("a running pass shows Stop and its progress, then Match again once it has ended", async () => {
    let status = matchStatus({ running: true, progress: { type: "checking", files_done: 1200, files_estimate: 4000, linked: 12, suggested: 3 } });
    const stop = vi.fn(() => {
      status = matchStatus({ last_run: { at: 1765000000, linked: 12, suggested: 3, no_match: 40, online_only: 0, skipped_folders: 0, stopped: true } });
      return null;
    });
    open("library", { bounce_match_status: () => status, bounce_match_stop: stop });
    const panel = await screen.findByRole("region", { name: "Bounces" });
    const button = await within(panel).findByRole("button", { name: "Stop" });
    expect(within(panel).getByText(`Checked ${(1200).toLocaleString()} of about ${(4000).toLocaleString()} files · 12 linked · 3 to confirm`)).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Match my old bounces" }).getAttribute("aria-valuenow")).toBe("1200");
    fireEvent.click(button);
    await within(panel).findByRole("button", { name: "Match again" }, { timeout: 5000 });
    expect(stop).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("match-line").textContent).toMatch(/^Last matched .+\. 12 linked, 3 to confirm, 40 with no match\.$/);
  });

  it("opens the unlinked bounces for every project from the unlinked row and from the suggestions", async () => {
    open("library", {
      bounce_watch_status: () => watchStatus({ unlinked: 14 }),
      bounce_match_status: () => matchStatus({ suggested: 3, last_run: { at: 1765000000, linked: 1, suggested: 3, no_match: 0, online_only: 0, skipped_folders: 0, stopped: false } }),
    });
    const panel = await screen.findByRole("region", { name: "Bounces" });
    await within(panel).findByText("14");
    fireEvent.click(within(panel).getByRole("button", { name: "Review…" }));
    expect(useBounceDialogs.getState().tray).toEqual({ projectId: null });
    act(() => useBounceDialogs.getState().closeTray());
    fireEvent.click(await within(panel).findByRole("button", { name: "Review suggestions" }));
    expect(useBounceDialogs.getState().tray).toEqual({ projectId: null });
    act(() => useBounceDialogs.getState().closeTray());
  });

  it("while a scan runs, Analyze now is disabled with the same words as its tooltip and the gate line", async () => {
    open("library", { analysis_status: () => analysisWith({ scan_running: true }) });
    const words = "A scan is running. Try again when it finishes.";
    await screen.findByText(words);
    const analyse = screen.getByRole("button", { name: "Analyze now" });
    expect(analyse.getAttribute("aria-disabled")).toBe("true");
    hover(analyse);
    await waitFor(() => expect(screen.getAllByText(words)).toHaveLength(2));
    const stop = screen.getByRole("button", { name: "Stop" });
    expect(stop.getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByText(`Listening is off on this ${WORDS.computer}. The sound sorter doesn't run on this system. Quorvelle still sorts by file name here.`)).toBeTruthy();
  });

  it.each([
    [0, 0, null],
    [2, 5, "Analyzing… 2 of 5"],
  ])("an analysis at %i of %i shows its count only when it has sounds to analyse", async (done, total, line) => {
    open("library", { analysis_status: () => analysisWith({ running: true, phase: "analysing", done, total }) });
    await screen.findByRole("button", { name: "Analyze now" });
    await waitFor(() => expect(screen.getByRole("button", { name: "Analyze now" }).getAttribute("aria-disabled")).toBe("true"));
    expect(screen.queryByText(/Analyzing… \d+ of \d+/)?.textContent ?? null).toBe(line);
  });

  it("counts the sounds that couldn't be analyzed and names them, with why, on demand", async () => {
    const coverage = { samples: 165, filed: 100, not_sure: 20, analysed_ok: 120, cloud_skipped: 0, no_access: 0, undecodable: 43, missing: 1, silent: 1, not_analysed: 0, renders_excluded: 0 };
    const list = vi.fn(() => ({
      total: 44,
      rows: [
        { sample_id: 1, file_name: "pad.aifc", resolved_path: "/s/pad.aifc", reason: "undecodable" },
        { sample_id: 2, file_name: "gone.wav", resolved_path: null, reason: "missing" },
      ],
    }));
    open("library", { coverage: () => coverage, unanalysable_samples: list });
    const toggle = await screen.findByRole("button", { name: "44 couldn't be analyzed" });
    expect(list).not.toHaveBeenCalled();
    fireEvent.click(toggle);
    const shown = await screen.findByTestId("unanalysable");
    expect(within(shown).getByText("pad.aifc")).toBeTruthy();
    expect(within(shown).getByText("No decoder here reads this file's format.")).toBeTruthy();
    expect(within(shown).getByText("The file was gone when its turn came.")).toBeTruthy();
    expect(within(shown).getByText("and 42 more")).toBeTruthy();
  });

  it("with the sorter on shows its summary card", async () => {
    const summary = vi.fn(() => ({ heard: 3, can_hear: 3, taught: 0, to_review: 0, families: ["drums"] }));
    open("library", { analysis_status: () => analysisWith({ sorter: { state: "on", reason: null }, last_pass_at: 1765000000, done: 5 }), sorter_summary: summary });
    expect((await screen.findByTestId("sorter-summary")).textContent).toContain("Heard all 3 sounds");
  });

  it("removes one installed chain at a time and reads the list again whatever the outcome", async () => {
    let list = [
      { item_id: "a", title: "Dusty Keys", path: "/x/Dusty Keys.adg", state: "installed" },
      { item_id: "b", title: "Tape Bus", path: "/x/Tape Bus.adg", state: "installed" },
    ];
    let release: () => void = () => {};
    const remove = vi.fn(
      (a: Record<string, unknown>) =>
        new Promise((resolve, reject) => {
          release = () => {
            if (a.itemId === "b") reject({ kind: "io", message: "permission denied" });
            else {
              list = list.filter((c) => c.item_id !== a.itemId);
              resolve({ path: null });
            }
          };
        }),
    );
    const reads = vi.fn(() => list);
    open("library", { catalogue_installed: reads, catalogue_remove: remove });
    fireEvent.click(await screen.findByRole("button", { name: "Remove Dusty Keys" }));
    await waitFor(() => expect((screen.getByRole("button", { name: "Remove Tape Bus" }) as HTMLButtonElement).disabled).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Remove Tape Bus" }));
    expect(remove).toHaveBeenCalledTimes(1);
    const before = reads.mock.calls.length;
    act(() => release());
    await waitFor(() => expect(screen.queryByRole("button", { name: "Remove Dusty Keys" })).toBeNull());
    expect(reads.mock.calls.length).toBeGreaterThan(before);
    fireEvent.click(screen.getByRole("button", { name: "Remove Tape Bus" }));
    act(() => release());
    await screen.findByRole("button", { name: "Copy details" });
    await waitFor(() => expect((screen.getByRole("button", { name: "Remove Tape Bus" }) as HTMLButtonElement).disabled).toBe(false));
  });

  it("shows the Crate Dig style at once, and Cinematic quality only while cinematic", async () => {
    let stored = { ...SETTINGS };
    let release: () => void = () => {};
    let reads = 0;
    const writes: string[] = [];
    open("library", {
      get_settings: () => {
        reads++;
        return stored;
      },
      set_setting: (a) =>
        new Promise((resolve) => {
          writes.push(`${String(a.key)}=${String(a.value)}`);
          release = () => {
            stored = { ...stored, [String(a.key)]: a.value };
            resolve(null);
          };
        }),
    });
    const group = await screen.findByRole("radiogroup", { name: "Style" });
    await screen.findByRole("radiogroup", { name: "Cinematic quality" });
    fireEvent.click(within(group).getByRole("radio", { name: "Basic" }));
    // Before the write is answered.
    await waitFor(() => expect((within(group).getByRole("radio", { name: "Basic" }) as HTMLInputElement).checked).toBe(true));
    expect(screen.queryByRole("radiogroup", { name: "Cinematic quality" })).toBeNull();
    expect(writes).toEqual(["crate_dig_style=basic"]);
    const before = reads;
    act(() => release());
    // Read again after the write, whatever its outcome.
    await waitFor(() => expect(reads).toBeGreaterThan(before));
    fireEvent.click(within(group).getByRole("radio", { name: "Cinematic" }));
    await screen.findByRole("radiogroup", { name: "Cinematic quality" });
    act(() => release());
    // The sound player follows the switch before the write is answered.
    fireEvent.click(screen.getByRole("switch", { name: "Crate Dig sounds" }));
    expect(crateDigSounds.enabled).toBe(false);
    act(() => release());
    crateDigSounds.setEnabled(true);
  });

  it("online only: one project in all, online only, in the singular words", async () => {
    open("library", { library_stats: () => ({ projects: 1, projects_hidden: 0, projects_online_only: 1, online_only_downloadable: 0, online_only_legacy: 1 }) });
    await screen.findByText(`1 of 1 project is stored online only. Quorvelle lists them all, and reads each one once it's on this ${WORDS.computer}.`);
    expect(screen.getByText("1 online only")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Download online-only projects (0)…" }).getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByText("1 project is in Dropbox's older format, which no app can download. Make them available offline in the file manager.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show them" }));
    expect(useUiStore.getState().page).toBe("projects");
  });
});

describe("the Folders tab's panels", () => {
  it("adds every picked bounce folder despite a refusal, and matches the one that offers it", async () => {
    window.prompt = vi.fn(() => "/Volumes/Renders\n/Users/p/Bounces\n/Users/p/Exports");
    const folders: { path: string; enabled: boolean; on_disk: boolean; read_refused: boolean }[] = [];
    const scopes: unknown[] = [];
    open("folders", {
      bounce_folders: () => folders,
      bounce_match_status: () => matchStatus({}),
      bounce_folder_add: (a) => {
        const path = String(a.path);
        if (path.startsWith("/Volumes")) throw { kind: "invalid", message: "“/Volumes/Renders” isn't connected." };
        folders.push({ path, enabled: true, on_disk: true, read_refused: false });
        return { folders, offer_match: path.endsWith("Bounces") };
      },
      bounce_match_start: (a, channels) => {
        scopes.push(a.scope);
        channels.get("onEvent")?.onmessage({ type: "done", result: { linked: 4, suggested: 2, no_match: 0, online_only: 0, skipped_folders: 0, files_checked: 6, ms: 10 } });
        return null;
      },
    });
    const panel = await screen.findByRole("region", { name: "Bounce folders" });
    expect(within(panel).getByText("No folders yet.")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Add folder" }));
    await within(panel).findByText("/Users/p/Exports");
    expect(within(panel).getByText("/Users/p/Bounces")).toBeTruthy();
    await screen.findByText("“/Volumes/Renders” isn't connected.");
    fireEvent.click(within(panel).getByRole("button", { name: "Match" }));
    await screen.findByText("Matching is done. 4 linked, 2 to confirm.");
    expect(scopes).toEqual([{ folder: "/Users/p/Bounces" }]);
    expect(within(panel).queryByText("Match the bounces already in this folder?")).toBeNull();
  });

  it("says the Quorvelle Serum folder is gone instead of counting copies", async () => {
    open("folders", { serum_folders_status: () => serum({ copy_folder_exists: false }) });
    const panel = await screen.findByRole("region", { name: "Serum preset folders" });
    await within(panel).findByText("The Quorvelle folder isn’t there anymore, so nothing is kept up to date. Copy to Serum makes it again.");
    expect(within(panel).getByText("From Serum 2’s own settings · 1 preset")).toBeTruthy();
    expect(within(panel).queryByText(/copies in/)).toBeNull();
    expect(within(panel).getByRole("button", { name: revealPlace("Serum 2’s presets folder") })).toBeTruthy();
  });
});
