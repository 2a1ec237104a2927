import { describe, expect, it } from "vitest";
import type { SkippedRootDto } from "../../core/dto";
import { useScanStore } from "../../state/scan";
import { barSkipped, failureText, leftOutText, nameList, readySkipped, scanningLine, secondsLeft, skippedNames, timeLeftLong, timeLeftShort } from "./texts";
import { WORDS } from "../../core/platform";

const root = (path: string, reason: SkippedRootDto["reason"] = "unreadable", volume: string | null = null): SkippedRootDto => ({ path, reason, volume });

describe("skipped folder texts", () => {
  it("two folders both named Projects read by their parents", () => {
    expect(skippedNames([root("/Users/a/Music/Projects"), root("/Volumes/X/Projects/"), root("/b/Loops")])).toEqual(["Music / Projects", "X / Projects", "Loops"]);
  });

  it.each([
    [["a"], "“a”"],
    [["a", "b"], "“a” and “b”"],
    [["a", "b", "c", "d"], "“a”, “b” and 2 more"],
  ])("nameList(%j)", (names, out) => {
    expect(nameList(names)).toBe(out);
  });

  it.each([
    [[root("/m/P")], `${WORDS.system} is not letting Quorvelle read “P”. ${WORDS.allowRead}, then scan again.`],
    [[root("/m/P", "not_found")], "“P” was skipped — it can't be found. Check the folder in Settings ▸ Folders."],
    [[root("/Volumes/Ext/P", "not_connected", "Ext")], "“P” was skipped — the drive “Ext” isn't connected. Connect it and scan again to include it."],
  ])("ready moment for one root %#", (roots, text) => {
    expect(readySkipped(roots)).toEqual({ text, list: [] });
  });

  it("ready moment and scan bar for several roots", () => {
    const roots = [root("/a/One"), root("/a/Two", "not_found"), root("/V/Three", "not_connected", "V")];
    expect(readySkipped(roots)).toEqual({
      text: "3 folders were skipped.",
      list: ["“One” can't be read right now", "“Two” can't be found", "“Three” — “V” isn't connected"],
    });
    const bar = barSkipped(roots)!;
    expect(bar.text).toBe("Skipped “One”, “Two” and 1 more");
    expect(bar.tooltip.split("\n")).toEqual(["/a/One — can't be read right now", "/a/Two — can't be found", "/V/Three — the drive “V” isn't connected"]);
    expect(barSkipped([root("/a/Two", "not_found")])!.text).toBe("Skipped “Two” because it can't be found");
  });

  it("failure texts", () => {
    expect(failureText(null)).toBe("Something went wrong while reading your projects.");
    expect(
      failureText({ kind: "roots_unreachable", message: "x", skipped_roots: [root("/V/A", "not_connected", "V"), root("/m/B", "not_found"), root("/m/C")] }),
    ).toBe(
      `“A” is on “V”, which isn't connected. “B” can't be found. Connect the drive or check the folder in Settings ▸ Folders, then scan again. ${WORDS.system} is not letting Quorvelle read “C”.`,
    );
    expect(failureText({ kind: "db", message: "disk I/O error", skipped_roots: [] })).not.toBe("");
  });

  it("left-out folders", () => {
    expect(leftOutText(["/Users/me/Library"])).toBe("Left out Library — the system keeps its own files there, not projects.");
    expect(leftOutText(["/System", "/Applications", "/Users/me/Library"])).toBe(
      "Left out System, Applications and Library — the system and apps keep their own files there, not projects.",
    );
    expect(leftOutText([])).toBeNull();
  });
});

describe("progress lines", () => {
  it("time left", () => {
    expect(secondsLeft(0, 30_000, 10, 30)).toBe(60);
    expect(secondsLeft(null, 1, 1, 2)).toBeNull();
    expect(secondsLeft(0, 1000, 0, 10)).toBeNull();
    expect([timeLeftLong(59), timeLeftLong(150), timeLeftShort(30), timeLeftShort(150)]).toEqual(["about a minute left", "about 3 min left", "~1 min", "~3 min"]);
  });

  it("scanning line by phase", () => {
    const p = (phase: string, done: number, total: number) => ({ phase, done, total, current: "", errors: 0 });
    expect(scanningLine(true, p("parse", 1, 2), 0, 1)).toMatch(/your scan runs next$/);
    expect(scanningLine(false, p("discover", 0, 0), 0, 1)).toBe("Finding projects…");
    expect(scanningLine(false, null, 0, 1)).toBe("Finding projects…");
    expect(scanningLine(false, p("parse", 20, 30), 0, 30_000)).toBe("20 of 30 projects read · about a minute left");
    expect(scanningLine(false, p("parse", 10, 30), 0, 30_000)).toBe("10 of 30 projects read · about 1 min left");
  });
});

describe("scan store", () => {
  const summary = { scan_id: 1, projects_seen: 3, parsed: 3, skipped_unchanged: 0, failed: 0, cancelled: false, issues: 0, wall_ms: 1, missing: 0, skipped_roots: [], left_out: [], sample_folder_files: 0 };
  it("a scan queued and then cancelled leaves no result", () => {
    const st = useScanStore.getState();
    st.begin();
    st.onEvent({ type: "queued" });
    expect(useScanStore.getState().queued).toBe(true);
    st.onEvent({ type: "cancelled", summary: { ...summary, cancelled: true } });
    expect(useScanStore.getState().status).toBe("idle");
    expect(useScanStore.getState().summary).toBeNull();
  });

  it("progress after a queue restarts the clock; done keeps the summary; failed keeps the error", () => {
    const st = useScanStore.getState();
    st.begin();
    st.onEvent({ type: "queued" });
    useScanStore.setState({ startedAt: 5 });
    st.onEvent({ type: "progress", phase: "parse", done: 1, total: 3, current: "/a.als", errors: 0 });
    expect(useScanStore.getState().startedAt).toBeGreaterThan(5);
    expect(useScanStore.getState().queued).toBe(false);
    st.onEvent({ type: "done", summary });
    expect([useScanStore.getState().status, useScanStore.getState().summary?.projects_seen]).toEqual(["done", 3]);
    st.onEvent({ type: "failed", kind: "roots_unreachable", message: "m", skipped_roots: [] });
    expect(useScanStore.getState().error?.kind).toBe("roots_unreachable");
    st.dismiss();
    expect(useScanStore.getState().status).toBe("idle");
  });
});

describe("folder panels", () => {
  it("lists default folders first and leaves out roots that are default folders (trailing slashes ignored)", async () => {
    const { panelRows } = await import("./FolderLists");
    const d = (id: string, kind: "plugins" | "presets", path: string) => ({ id, kind, role: "vst3" as const, scope: "user" as const, path, place: id, exists: true, enabled: true });
    const r = (path: string, kind: "plugins" | "projects") => ({ path, kind, enabled: true, last_scan_at: null, drive_not_connected: null, read_refused: false });
    const rows = panelRows(
      "plugins",
      [d("VST3", "plugins", "/Library/Audio/Plug-Ins/VST3"), d("Presets", "presets", "/p")],
      [r("/Library/Audio/Plug-Ins/VST3/", "plugins"), r("/opt/plugins", "plugins"), r("/m", "projects")],
    );
    expect(rows.defaults.map((x) => x.id)).toEqual(["VST3"]);
    expect(rows.roots.map((x) => x.path)).toEqual(["/opt/plugins"]);
  });
});
