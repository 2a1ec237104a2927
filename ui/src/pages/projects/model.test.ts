import { describe, expect, it } from "vitest";
import { layoutColumns } from "../../components/list/layout";
import { appName, attentionStatuses, beatPosition, describeKey, keyHue, narrowRows, projectColumns, statusLabel, statusReason, tempoAutomated, tempoTooltip, topKey, versionShort } from "./model";

const key = (typed: string | null, isDefault: boolean, midi: string | null, agreement: number | null, conf: number | null = 0.84) => ({
  typed_key: typed,
  typed_key_is_default: isDefault,
  midi_key: midi,
  midi_key_conf: conf,
  midi_key_agreement: agreement,
});

describe("describeKey", () => {
  it.each([
    [key("C Major", false, "C Major", 9), "C Major", "set", "Set in Live"],
    [key("C Major", false, "A Minor", 3), "C Major", "set", "Set in Live"],
    [key("C Major", false, "A Minor", 8), "C Major", "disagree", "Differs from Live"],
    [key("C Major", true, "D Minor", 12), "D Minor", "detected", "Detected from MIDI"],
    [key("C Major", true, "D Minor", 2), "C Major", "assumed", "Live's default scale"],
    [key(null, false, "E Minor", 8), "E Minor", "detected", "Detected from MIDI"],
    [key(null, false, "E Minor", 7), "E Minor", "uncertain", "Low confidence"],
    [key(null, false, null, null), null, "unknown", "Not detected"],
  ])("%j → %s (%s)", (p, shown, state, note) => {
    const d = describeKey(p, false);
    expect([d.shown, d.state, d.note]).toEqual([shown, state, note]);
  });

  it("adds the confidence only when asked", () => {
    expect(describeKey(key(null, false, "E Minor", 9), true).explanation).toBe("Detected from the MIDI notes (84 %).");
    expect(describeKey(key(null, false, "E Minor", 9), false).explanation).toBe("Detected from the MIDI notes.");
    expect(describeKey(key("C Major", false, "A Minor", 8), true).explanation).toBe("Set in Live as C Major. The MIDI notes suggest A Minor (84 %).");
  });
});

describe("keyHue", () => {
  it.each([
    ["C Major", 1],
    ["A Minor", 1],
    ["G major", 2],
    ["E minor", 2],
    ["F# Major", 7],
    ["Gb Major", 7],
    ["Bb Minor", 8],
    ["F Major", 12],
    ["H Major", null],
    ["C Dorian", null],
    [null, null],
  ])("%s → %s", (label, hue) => {
    expect(keyHue(label)).toBe(hue);
  });
});

describe("tempo automation", () => {
  const ev = (...pairs: [number, number][]) => pairs.map(([time_beats, bpm]) => ({ time_beats, bpm }));
  it.each([
    [true, ev([0, 120], [16, 128]), false, true],
    [true, ev([0, 120], [16, 120.04]), false, false],
    [true, ev([0, 120], [16, 120]), true, true],
    [true, ev([0, 120]), false, false],
    [false, ev([0, 120], [16, 128]), false, false],
  ])("automated %s with %j truncated %s → %s", (tempo_automated, tempo_events, tempo_events_truncated, out) => {
    expect(tempoAutomated({ tempo_automated, tempo_events, tempo_events_truncated })).toBe(out);
  });

  it.each([
    [-1, "4/4", "Start"],
    [0, "4/4", "1:1"],
    [5, "4/4", "2:2"],
    [7, "6/8", "3:3"],
    [6, "7/x", "2:3"],
  ])("beat %d in %s is %s", (beats, sig, out) => {
    expect(beatPosition(beats, sig)).toBe(out);
  });

  it("tooltip shows three events and how many more", () => {
    const events = ev([-1, 120], [16, 124], [32, 128.25], [48, 130]);
    expect(tempoTooltip(events, 9, "4/4")).toBe("Automated tempo · Start → 120.0, 5:1 → 124.0, 9:1 → 128.3, +6 more");
    expect(tempoTooltip(events.slice(0, 2), 0, null)).toBe("Automated tempo · Start → 120.0, 5:1 → 124.0");
  });
});

describe("projects table", () => {
  it("narrowing the window drops Tracks before Sig before Missing", () => {
    const cols = projectColumns("default");
    const visible = cols.map((c) => c.id);
    const r = layoutColumns(560, cols, { visible });
    expect(r.dropped.slice(0, 3)).toEqual(["tracks", "time_signature", "missing"]);
    expect(cols.at(-1)!.defaultWidth).toBe(188);
    expect(projectColumns("compact").at(-1)!.defaultWidth).toBe(168);
  });

  it("narrows loaded rows while the typed text waits, keeping rows with a note", () => {
    const rows = [
      { name: "Night Drive", root_path: "/m/a", has_note: false },
      { name: "Sunrise", root_path: "/m/nightly", has_note: false },
      { name: "Other", root_path: "/m/b", has_note: true },
      { name: "Dull", root_path: "/m/c", has_note: false },
    ];
    expect(narrowRows(rows, " NIGHT ", null).map((r) => r.name)).toEqual(["Night Drive", "Sunrise", "Other"]);
    expect(narrowRows(rows, "night", "night")).toBe(rows);
    expect(narrowRows(rows, "  ", null)).toBe(rows);
  });

  it("small labels", () => {
    expect([versionShort("Live 12.1.5"), versionShort("11"), versionShort(null)]).toEqual(["12.1", "11", null]);
    expect([appName("/Applications/Ableton Live 12 Suite.app"), appName(null)]).toEqual(["Ableton Live 12 Suite", "Live"]);
  });
});

describe("figures", () => {
  const k = (key: string, count: number) => ({ key, count });
  it.each([
    ["a chosen key wins", [k("A Minor", 2)], [k("C Major", 9), k("A Minor", 2)], { key: "A Minor", assumed: false }],
    ["only Live's default scale: it stands in, marked", [], [k("C Major", 1)], { key: "C Major", assumed: true }],
    ["the most frequent shown key stands in", undefined, [k("C Major", 1), k("D Minor", 3), k("E Major", 0)], { key: "D Minor", assumed: true }],
    ["nothing known", [], [k("C Major", 0)], null],
  ])("top key: %s", (_, chosen, shown, want) => {
    expect(topKey(chosen, shown)).toEqual(want);
  });

  it("attention lists every status that was not read, each with a reason", () => {
    const statuses = [k("ok", 157), k("cloud_only", 3), k("not_gzip", 1), k("error", 2), k("missing", 0), k("no_set", 1)];
    const wanted = attentionStatuses(statuses);
    expect(wanted).toEqual(["not_gzip", "error", "no_set"]);
    for (const code of [...wanted, "zero_bytes", "unreadable", "missing"]) {
      expect(statusLabel(code)).not.toBe(code);
      expect(statusReason(code)).toMatch(/\.$/);
    }
    expect(statusReason("ok")).toBeNull();
  });

  it.each([
    ["ok", "OK"],
    ["cloud_only", "Online only"],
    ["zero_bytes", "Empty file"],
    ["not_gzip", "Not a Live set"],
    ["unreadable", "Could not read"],
    ["missing", "No longer on disk"],
    ["a_status_from_a_newer_core", "a_status_from_a_newer_core"],
  ])("the status %s reads %s", (code, label) => {
    expect(statusLabel(code)).toBe(label);
  });
});
