import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadPlanDto, ProjectDownloadEvent } from "../../core/dto";
import * as cache from "../../core/cache";
import { formatStorage } from "../inspector/text";
import { handleDownloadEvent } from "./Downloads";
import { bytesText, caveatText, estimateText, needsConfirm, optionHint, preselect, primaryLabel, useDownloadStore } from "./model";
import { WORDS } from "../../core/platform";

const GB = 1_000_000_000;
const plan = (p: Partial<DownloadPlanDto> = {}): DownloadPlanDto => ({
  projects: 3,
  sets_files: 3,
  sets_bytes: 0.3 * GB,
  folders_files: 90,
  folders_bytes: 4 * GB,
  already_here: 0,
  legacy: 0,
  legacy_roots: [],
  missing: 0,
  free_bytes: 50 * GB,
  floor_bytes: 2 * GB,
  sets_fit: true,
  folders_fit: true,
  fetches: "sets",
  ask_before_big: false,
  ask_over_bytes: 10 * GB,
  provider: null,
  running: false,
  ...p,
});

const queued = (run: number, ids: number[]): ProjectDownloadEvent => ({ type: "queued", run, ids, fetches: "sets" });
const item = (run: number, id: number, state: "queued" | "downloading" | "reading" | "read" | "failed"): ProjectDownloadEvent => ({ type: "item", run, id, state, reason: state === "failed" ? "no_space" : null, fraction: null });
const finished = (run: number, outcome: "done" | "cancelled" | "stopped" = "done"): ProjectDownloadEvent => ({ type: "finished", run, outcome, reason: outcome === "stopped" ? "no_space" : null, read: 1, unreadable: 0, failed: 1, remaining: outcome === "stopped" ? [3] : [] });

describe("the download store", () => {
  let refresh: ReturnType<typeof vi.spyOn>;
  const qc = new QueryClient();
  const send = (...events: ProjectDownloadEvent[]) => events.forEach((e) => handleDownloadEvent(e, qc));

  beforeEach(() => {
    vi.useFakeTimers();
    useDownloadStore.getState().reset();
    refresh = vi.spyOn(cache, "refreshLibraryViews").mockResolvedValue(undefined);
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("ignores older runs and a finish of a run it never followed", () => {
    send(finished(4));
    expect(useDownloadStore.getState()).toMatchObject({ run: null, status: "idle" });
    send(queued(5, [1, 2]), queued(4, [9]), item(4, 1, "read"));
    const s = useDownloadStore.getState();
    expect(s.run).toBe(5);
    expect(Object.keys(s.items)).toEqual(["1", "2"]);
    expect(s.items[1]!.state).toBe("queued");
  });

  it("starts over for a new run but keeps a waiting confirmation; an appended run adds queued rows", () => {
    send(queued(1, [1]), item(1, 1, "downloading"));
    useDownloadStore.getState().openConfirm({ kind: "all" }, "folders");
    send(queued(1, [7, 8]));
    expect(Object.values(useDownloadStore.getState().items).map((i) => i.state)).toEqual(["downloading", "queued", "queued"]);
    send(queued(2, [3]));
    const s = useDownloadStore.getState();
    expect(Object.keys(s.items)).toEqual(["3"]);
    expect(s.confirm).toEqual({ kind: "all" });
    expect(s.confirmPrefer).toBe("folders");
  });

  it("keeps only read and failed rows when the run finishes", () => {
    send(queued(1, [1, 2, 3]), item(1, 1, "read"), item(1, 2, "failed"), finished(1));
    const s = useDownloadStore.getState();
    expect(s.status).toBe("finished");
    expect(Object.keys(s.items)).toEqual(["1", "2"]);
  });

  it("read and failed rows share one refresh 1.5 s later, and the finish refreshes at once", () => {
    send(queued(1, [1, 2, 3]), item(1, 1, "read"));
    vi.advanceTimersByTime(1000);
    send(item(1, 2, "failed"), item(1, 3, "downloading"));
    expect(refresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(500);
    expect(refresh).toHaveBeenCalledTimes(1);
    send(item(1, 3, "read"));
    send(finished(1));
    expect(refresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(2000);
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});

describe("download texts and rules", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1_250_000, "1.3 MB"],
    [99_950_000, "100 MB"],
    [123_400_000, "123 MB"],
    [12 * GB, "12 GB"],
    [2_000 * GB, "2 TB"],
    [null, "—"],
  ])("size %s is %s", (bytes, want) => {
    expect(formatStorage(bytes)).toBe(want);
  });

  it.each([
    [10_000, "1 min"],
    [42 * 60_000, "42 min"],
    [90 * 60_000, "90 min"],
    [91 * 60_000, "1.5 h"],
    [3 * 3_600_000, "3 h"],
  ])("estimate of %i ms is %s", (ms, want) => {
    expect(estimateText(ms)).toBe(want);
  });

  it.each([
    [1.2 * GB, 3.4 * GB, "1.2 of 3.4 GB"],
    [500_000_000, 3.4 * GB, "500 MB of 3.4 GB"],
    [0, 800, "0 of 800 B"],
  ])("bytes %i of %i read %s", (done, total, want) => {
    expect(bytesText(done, total)).toBe(want);
  });

  it("with 5 GB free and folders needing 20 GB, folders are out and sets preselected", () => {
    const p = plan({ free_bytes: 5 * GB, folders_bytes: 20 * GB, folders_fit: false, fetches: "folders" });
    expect(preselect(p, "folders", null)).toBe("sets");
    expect(optionHint(p, "folders")).toBe("Needs 20 GB. This computer has 5 GB free.");
    expect(needsConfirm(p, "folders")).toBe(true);
    expect(needsConfirm(p, "sets")).toBe(false);
  });

  it.each([
    [plan(), null, false],
    [plan({ ask_before_big: true, sets_bytes: 12 * GB }), null, true],
    [plan({ ask_before_big: false, sets_bytes: 12 * GB }), null, false],
    [plan({ ask_before_big: true, fetches: "folders" }), null, false],
    [plan({ ask_before_big: true, folders_bytes: 12 * GB }), "folders" as const, true],
    [plan({ sets_fit: false }), null, true],
  ])("plan %# asks first: %s", (p, fetches, want) => {
    expect(needsConfirm(p, fetches)).toBe(want);
  });

  it.each([
    [1, "sets" as const, "Download"],
    [3, "sets" as const, "Download 3 sets"],
    [3, "folders" as const, "Download 3 projects"],
  ])("%i projects fetching %s: %s", (projects, choice, want) => {
    expect(primaryLabel(plan({ projects }), choice)).toBe(want);
  });

  it("says how much the counts cover", () => {
    expect(caveatText(12, 1, null)).toBe(`Counts here cover the 12 projects on this ${WORDS.computer}. 1 more is online only.`);
    expect(caveatText(1, 4, 2)).toBe(`Counts here cover the 1 project on this ${WORDS.computer} so far. 4 more are online only, 2 of them queued.`);
  });
});
