import { describe, expect, it } from "vitest";
import { carryRename, emptyText, keyBpmTip, labelLine, roleText, stripFor, trackText, type StripInputs } from "./model";

describe("sample texts", () => {
  const label = (family_label: string | null, type_label: string | null, source: string | null, type_source: string | null) => ({ family_label, type_label, source, type_source });
  it.each([
    [null, "Not sure yet"],
    [label(null, null, "user", null), "Not sure yet"],
    [label("Drums", null, "user", null), "Drums · you filed it there"],
    [label("Drums", "Kick", "filename", "live_ckey"), "Kick · from Ableton’s own tag"],
    [label("Drums", null, "tempo_fit", null), "Drums · from its length matching a tempo"],
    [label("Drums", null, "duration", null), "Drums · from how long it is"],
    [label("Drums", null, "dsp", null), "Drums · from the sound itself"],
    [label("Drums", null, "anything", null), "Drums · from the file name"],
    [label("Drums", null, "sorter", null), "Drums · sounds like 6 of your drums"],
  ])("label line %j", (l, want) => {
    expect(labelLine(l, "Drums · sounds like 6 of your drums")).toBe(want);
  });

  it.each([
    ["chroma", "filename", true, true, "key from the audio · BPM from the file name"],
    ["filename", "filename", true, true, "both from the file name"],
    ["chroma", null, true, true, "key from the audio"],
    ["chroma", null, true, false, "from the audio"],
    [null, "sweep", true, true, "BPM from its length alone"],
    [null, "project_grid", false, true, "from a project it is used in"],
    [null, null, true, true, null],
  ])("Key/BPM tip for %s and %s", (k, b, hasKey, hasBpm, want) => {
    expect(keyBpmTip(k, b, hasKey, hasBpm)).toBe(want);
  });

  const base = { inPlaylist: false, scope: "projects" as const, filterActive: false, projectSamples: 10, folderOnlySamples: 4 };
  it.each([
    [{ projectSamples: 0 }, "None of your scanned sets use samples yet. All shows the sounds in your sample folders."],
    [{ projectSamples: 0, folderOnlySamples: 0 }, "No samples match."],
    [{ projectSamples: 0, filterActive: true }, "No samples match."],
    [{ scope: "all" as const }, "No sounds in your sample folders yet."],
    [{ scope: "all" as const, filterActive: true }, "No samples match."],
    [{ inPlaylist: true, projectSamples: 0 }, "No samples match."],
  ])("empty list %j", (patch, want) => {
    expect(emptyText({ ...base, ...patch })).toBe(want);
  });

  it.each([
    [["kick", "dark"], "kick", "Big Kick!", ["big-kick", "kick-2"], ["big-kick", "dark"]],
    [["kick", "dark"], "kick", "dark", ["dark"], ["dark"]],
    [["kick"], "kick", "Kick", ["kick"], []],
    [["dark"], "kick", "thud", ["thud"], ["dark"]],
    [["kick"], "kick", "thud", [], []],
  ])("renaming in filter %j: %s to %s", (filter, from, typed, vocab, want) => {
    expect(carryRename(filter, from, typed, vocab)).toEqual(want);
  });
});

describe("the inspector's player strip", () => {
  const base: StripInputs = { preview: "ready", extension: "wav", isCurrent: true, downloading: false, justFetched: false, error: null, previewSinceError: false, previewSlow: false, stalled: false };
  it.each([
    [{}, "player"],
    [{ downloading: true, preview: "cloud_only" as const }, "downloading"],
    [{ preview: "cloud_only" as const }, "status"],
    [{ preview: "cloud_only" as const, justFetched: true }, "player"],
    [{ preview: "missing" as const }, "status"],
    [{ preview: "cloud_only" as const, error: "fetch_no_space" }, "failure"],
    [{ error: "decode" }, "player"],
    [{ error: "decode", previewSinceError: true }, "failure"],
    [{ error: "decode", previewSinceError: true, isCurrent: false }, "player"],
    [{ preview: null, previewSlow: true }, "waiting"],
    // The sound output stopped answering: said at once, with no new look at the file.
    [{ error: "output_stalled" }, "failure"],
    [{ error: "output_stalled", preview: null, previewSlow: true }, "failure"],
    [{ error: "output_stalled", isCurrent: false }, "player"],
    [{ error: "drive_stalled" }, "failure"],
    // A play its drive keeps waiting: said at once, without a slow look first.
    [{ stalled: true }, "waiting"],
    [{ stalled: true, isCurrent: false }, "player"],
  ])("%j shows %s", (patch, kind) => {
    expect(stripFor({ ...base, ...patch }).kind).toBe(kind);
  });

  it("names the failure in the player's words", () => {
    const s = stripFor({ ...base, preview: "cloud_only", error: "fetch_no_space" });
    expect(s.kind === "failure" && s.failure.text).toBe("Not enough free space to download this.");
  });
});

describe("how a set uses a sound", () => {
  it.each([
    ["clip", "audio clip"],
    ["drum_cell", "Drum Rack pad"],
    ["simpler", "Simpler"],
    ["freeze", "frozen track"],
    ["other:InstrumentImpulse", "Impulse"],
    ["other:OriginalSimpler", "Simpler"],
    ["other:AudioEffectGrainDelay", "Grain Delay"],
    ["other:", "device"],
    ["some_new_role", "some new role"],
  ])("%s reads as %s", (role, text) => expect(roleText(role)).toBe(text));

  it("numbers tracks from 1, as Live does", () => {
    expect([trackText(0), trackText(4), trackText(null)]).toEqual(["track 1", "track 5", "track ?"]);
  });
});
