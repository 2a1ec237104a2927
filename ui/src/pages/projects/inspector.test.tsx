import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import type { NoteDto, ProjectRowDto } from "../../core/dto";
import { mockLibrary, mockTransport, type Handler, type MockLibrary } from "../../mock/core";
import { projectDetail } from "../../mock/projects";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { GONE_TEXT, ProjectInspector } from "./ProjectInspector";
import { OnlineOnlyDialog, onlineOnlyText, openOnlineOnlyDialog, useOnlineOnlyDialog } from "./OnlineOnly";
import { openProject } from "./ProjectsTable";
import { useDownloadStore } from "../../components/downloads/model";
import { REVEAL, WORDS } from "../../core/platform";

/** The inspector as the frame shows it: new content for every selected project. */
function Selected() {
  const id = useUiStore((s) => s.selectedProjectId);
  return (
    <>
      <ProjectInspector key={id ?? "none"} id={id} />
      <OnlineOnlyDialog />
    </>
  );
}

function renderInspector(lib: MockLibrary, extra: Record<string, Handler> = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const t = mockTransport(lib, extra);
  setTransport({
    ...t,
    invoke: (command, args, channels) => {
      calls.push({ command, args });
      return t.invoke(command, args, channels);
    },
  });
  const qc = makeQueryClient();
  qc.setDefaultOptions({ queries: { ...qc.getDefaultOptions().queries, retry: false } });
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        <Selected />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { calls, qc };
}

function libWith(patch: (p: ProjectRowDto[]) => void) {
  const lib = mockLibrary("full");
  patch(lib.projects);
  return lib;
}

const select = (id: number | null) => act(() => useUiStore.getState().selectProject(id));

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS, notesOpen: { project: true } });
  useOnlineOnlyDialog.getState().close();
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("project inspector", () => {
  it("asks for a selection, and says when the project is gone (null or failed reply)", async () => {
    renderInspector(mockLibrary("full"), { project_detail_cmd: (a) => (a.id === 2 ? Promise.reject({ kind: "db", message: "locked" }) : null) });
    expect(screen.getByText("Select a project.")).toBeTruthy();
    select(999);
    expect(await screen.findByText(GONE_TEXT)).toBeTruthy();
    select(2);
    expect(await screen.findByText(GONE_TEXT)).toBeTruthy();
  });

  it("shows labels at 340 pixels and icons at 320", async () => {
    renderInspector(mockLibrary("full"));
    act(() => useUiStore.getState().setInspectorWidth(340));
    select(3);
    const tabs = await screen.findByRole("tablist", { name: "Project details" });
    expect(within(tabs).getByRole("tab", { name: "Overview" }).textContent).toBe("Overview");
    act(() => useUiStore.getState().setInspectorWidth(320));
    expect(within(tabs).getByRole("tab", { name: "Overview" }).textContent).toBe("");
    expect(within(tabs).getByRole("tab", { name: "Backups" }).getAttribute("data-tip")).toBe("Backups");
  });

  it("lists four tempo events with an ellipsis before the last, and disables Backups without backups", async () => {
    const lib = libWith((ps) => {
      Object.assign(ps[0]!, {
        tempo_automated: true,
        backups: 0,
        time_signature: "4/4",
        tempo_events: [
          { time_beats: -1, bpm: 120 },
          { time_beats: 16, bpm: 124 },
          { time_beats: 32, bpm: 126 },
          { time_beats: 48, bpm: 90 },
        ],
        tempo_events_total: 4,
        tempo_changes: 3,
      });
    });
    renderInspector(lib);
    select(1);
    const row = await screen.findByRole("group", { name: "Tempo changes" });
    expect(row.textContent).toContain("Start 120.0 → 5:1 124.0 … 13:1 90.0 (3 changes)");
    expect(screen.getByRole("button", { name: "automated · 3 changes" })).toBeTruthy();
    const backups = screen.getByRole("button", { name: "Backups (0)" });
    expect(backups.getAttribute("aria-disabled")).toBe("true");
    expect(backups.getAttribute("data-tip")).toBe("No backups");
  });

  it("lists a plug-in saved as a VST2 and as an AU as two rows, each with its format", async () => {
    const lib = mockLibrary("full");
    renderInspector(lib, {
      project_detail_cmd: () => ({
        ...projectDetail(lib.projects[0]!),
        plugins: [
          { name: "Massive", format: "vst", instances: 2 },
          { name: "Massive", format: "au", instances: 1 },
        ],
      }),
    });
    select(1);
    fireEvent.click(await screen.findByRole("tab", { name: "Plugins" }));
    const names = await screen.findAllByTitle("Massive");
    // Each row: the name, then its format; a row holds both.
    const rows = names.map((n) => n.closest("li")?.textContent ?? "");
    expect(rows).toEqual([expect.stringMatching(/^Massive.*VST2?$/), expect.stringMatching(/^Massive.*AU1?$/)]);
  });

  it("opens a backup in Live from the Backups menu", async () => {
    const lib = libWith((ps) => void (ps[0]!.backups = 2));
    const { calls } = renderInspector(lib);
    select(1);
    fireEvent.click(await screen.findByRole("button", { name: "Backups (2)" }));
    const items = await screen.findAllByRole("menuitem");
    expect(items).toHaveLength(2);
    fireEvent.click(items[1]!);
    await waitFor(() => expect(calls.some((c) => c.command === "open_in_live" && String(c.args.setPath).includes("/Backup/"))).toBe(true));
  });
});

describe("online only", () => {
  it("words the box by the project's format and history", () => {
    const cases: [string | null, boolean, string][] = [
      ["dropbox_legacy", false, "Dropbox keeps this project online only, in its older format"],
      [null, true, `Stored in iCloud Drive again, not on this ${WORDS.computer}. Quorvelle keeps what it read.`],
      [null, false, `Stored in iCloud Drive, not on this ${WORDS.computer}. Quorvelle reads it once it's downloaded.`],
    ];
    for (const [cloud_kind, read_before, start] of cases) expect(onlineOnlyText({ cloud_kind, read_before }, "iCloud Drive")).toContain(start);
  });

  it("opens the explaining dialog for the older cloud format, which asks the cloud status", async () => {
    const lib = libWith((ps) => Object.assign(ps[0]!, { status: "cloud_only", cloud_kind: "dropbox_legacy", read_before: false }));
    renderInspector(lib);
    select(1);
    expect((await screen.findByTestId("online-only")).textContent).toContain("older format");
    expect(screen.getByRole("group", { name: "Tracks, plugins, samples" }).textContent).toContain("After it's downloaded");
    act(() => void openProject(lib.projects[0]!, () => {}, openOnlineOnlyDialog));
    const dialog = await screen.findByRole("dialog", { name: "Online only" });
    await within(dialog).findByText("Make available offline");
    expect(within(dialog).getByRole("button", { name: REVEAL })).toBeTruthy();
  });
});

describe("online-only download", () => {
  const plan = {
    projects: 1, sets_files: 1, sets_bytes: 4_000_000, folders_files: 9, folders_bytes: 900_000_000, already_here: 0, legacy: 0, legacy_roots: [],
    missing: 0, free_bytes: 50_000_000_000, floor_bytes: 0, sets_fit: true, folders_fit: true, fetches: "sets", ask_before_big: true,
    ask_over_bytes: 10_000_000_000, provider: "iCloud Drive", running: false,
  };
  it.each([
    ["Download", "sets"],
    ["The whole folder", "folders"],
  ])("%s starts a download of the project's %s", async (name, fetches) => {
    useDownloadStore.getState().reset();
    const lib = libWith((ps) => Object.assign(ps[0]!, { status: "cloud_only", cloud_kind: null, read_before: false }));
    const { calls } = renderInspector(lib, {
      project_download_plan: () => plan,
      project_download_start: () => ({ run: 1, appended: false, queued: [lib.projects[0]!.id], legacy: 0 }),
    });
    select(1);
    const box = await screen.findByTestId("online-only");
    await within(box).findByText(/The set is/);
    fireEvent.click(within(box).getByRole("button", { name }));
    await waitFor(() => expect(calls.find((c) => c.command === "project_download_start")?.args).toMatchObject({ scope: { kind: "one", id: 1 }, fetches: name === "Download" ? null : fetches }));
    // A queued project shows its place in the run instead of the button.
    act(() => useDownloadStore.getState().onEvent({ type: "queued", run: 1, ids: [1], fetches: "sets" }));
    await within(box).findByText("Queued");
    expect(within(box).queryByRole("button", { name: "Download" })).toBeNull();
  });
});

describe("notes editor", () => {
  const noteText = () => screen.findByRole("textbox", { name: "Note" }) as Promise<HTMLTextAreaElement>;
  const saves = (calls: { command: string; args: Record<string, unknown> }[]) => calls.filter((c) => c.command === "note_set").map((c) => [c.args.key, c.args.body]);

  it("saves the first project's note when another is selected within 600 ms", async () => {
    const lib = mockLibrary("full");
    const { calls } = renderInspector(lib);
    select(1);
    const area = await noteText();
    await waitFor(() => expect(area.readOnly).toBe(false));
    fireEvent.change(area, { target: { value: "Bounce the stems" } });
    select(2);
    await waitFor(() => expect(saves(calls)).toEqual([[lib.projects[0]!.root_path, "Bounce the stems"]]));
    expect(lib.projects[0]!.has_note).toBe(true);
  });

  it("saves a cleared note as none, and refreshes the lists so the note icon goes", async () => {
    const lib = libWith((ps) => void (ps[0]!.has_note = true));
    lib.notes.set(`project ${lib.projects[0]!.root_path}`, { kind: "project", key: lib.projects[0]!.root_path, body: "old", updated_at: 1 });
    const { qc } = renderInspector(lib);
    const spy = vi.spyOn(qc, "invalidateQueries");
    select(1);
    const area = await noteText();
    await waitFor(() => expect(area.value).toBe("old"));
    fireEvent.change(area, { target: { value: "   " } });
    fireEvent.blur(area);
    await screen.findByText("Saved");
    expect(lib.notes.has(`project ${lib.projects[0]!.root_path}`)).toBe(false);
    expect(lib.projects[0]!.has_note).toBe(false);
    expect(spy).toHaveBeenCalledWith({ queryKey: ["projects"] });
  });

  it("keeps the later text when two quick saves are answered out of order", async () => {
    const lib = mockLibrary("full");
    let n = 0;
    const { qc } = renderInspector(lib, {
      note_set: async (a) => {
        const mine = ++n;
        // The first save answers last.
        await new Promise((r) => setTimeout(r, mine === 1 ? 60 : 0));
        return { kind: "project", key: String(a.key), body: String(a.body), updated_at: mine } satisfies NoteDto;
      },
    });
    select(1);
    const area = await noteText();
    await waitFor(() => expect(area.readOnly).toBe(false));
    fireEvent.change(area, { target: { value: "first" } });
    fireEvent.blur(area);
    fireEvent.change(area, { target: { value: "first, then second" } });
    fireEvent.blur(area);
    await screen.findByText("Saved");
    const key = ["note", "project", lib.projects[0]!.root_path];
    await waitFor(() => expect((qc.getQueryData(key) as NoteDto | undefined)?.body).toBe("first, then second"));
  });

  it("is read-only with Try again after a load failure, and editable once it loads", async () => {
    let fail = true;
    renderInspector(mockLibrary("full"), {
      note_get: () => {
        if (fail) throw { kind: "db", message: "database is locked" };
        return null;
      },
    });
    select(1);
    const area = await noteText();
    await screen.findByText("Couldn't load this note");
    expect(area.readOnly).toBe(true);
    expect(area.getAttribute("placeholder")).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(area.readOnly).toBe(false));
    expect(screen.queryByText("Couldn't load this note")).toBeNull();
  });

  it("shows a failed save with Try again, which resends the failed text", async () => {
    let fail = true;
    const { calls } = renderInspector(mockLibrary("full"), {
      note_set: (a) => {
        if (fail) throw { kind: "db", message: "disk full" };
        return { kind: "project", key: String(a.key), body: String(a.body), updated_at: 2 };
      },
    });
    select(1);
    const area = await noteText();
    await waitFor(() => expect(area.readOnly).toBe(false));
    fireEvent.change(area, { target: { value: "keep me" } });
    fireEvent.blur(area);
    await screen.findByText("Couldn't save");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByText("Saved");
    expect(saves(calls).map((s) => s[1])).toEqual(["keep me", "keep me"]);
  });
});
