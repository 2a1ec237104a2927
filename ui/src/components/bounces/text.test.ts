import { describe, expect, it } from "vitest";
import { bounce, reason } from "../../mock/bounces";
import { bounceStatusLine, chipLeft, groupBySession, hoverTime, matchedByLine, reasonSentence, reasonsLine, routeLine, seekBy, unlinkedReason } from "./text";

describe("reason sentences", () => {
  it.each([
    [reason("log_day", 1, { minutes: 12 }), "Open in Live 12 min earlier"],
    [reason("log_day", 1), "Open in Live 0 min earlier"],
    [reason("save_near", 1, { minutes: 0 }), "Saved within a minute of this file"],
    [reason("save_near", 1), "Saved within a minute of this file"],
    [reason("save_near", 1, { minutes: 4, before: true }), "Saved 4 min before this file"],
    [reason("save_near", 1, { minutes: 4, before: false }), "Saved 4 min after this file"],
    [reason("created_soon_after", 1, { hours: 3 }), "Saved as a new project 3 h later"],
    [reason("name", 1, { same: true }), "Same name"],
    [reason("name", 1, { words: ["night", "drive"] }), 'Name shares "night drive"'],
    [reason("folder_name", 1, { words: ["mixes"] }), 'In a folder named "mixes"'],
    [reason("tracks", 1), "Named after 0 of its tracks"],
    [reason("place", 1, { place: "beside" }), "Beside the project's folder"],
    [reason("place", 1, { place: "inside" }), "In the project's folder"],
    [reason("duration", 1, { length_seconds: 185.4 }), "Same length as the arrangement (3:05)"],
    [reason("bars", 1, { bpm: 92.5 }), "A whole number of bars at 92.5 BPM"],
    [reason("bpm_token", 1, { bpm: 128 }), "Tempo in the name matches (128)"],
    [reason("created_after", -2), "but the project is newer than this file"],
  ])("%j reads %s", (r, text) => expect(reasonSentence(r)).toBe(text));
});

describe("matched-by line", () => {
  it.each([
    [[], "Matched"],
    [[reason("used_as_sample", 2), reason("created_after", -1)], "Matched"],
    [[reason("save_near", 2, { minutes: 1 }), reason("session", 1)], "Matched by date"],
    [[reason("name", 1), reason("identity", 3)], "Matched by identical audio and name"],
    [[reason("bars", 1), reason("name", 2), reason("log_open", 3), reason("place", 0.5)], "Matched by Live's log, name and length"],
  ])("%j", (reasons, line) => expect(matchedByLine(reasons)).toBe(line));

  it("shows two positives on a row, and the worst negative as a third part in the dialog", () => {
    const reasons = [reason("created_after", -2), reason("name", 1, { same: true }), reason("identity", 3)];
    expect(reasonsLine(reasons)?.line).toBe("Same audio as a bounce of this set · Same name");
    expect(reasonsLine(reasons, true)?.line).toBe("Same audio as a bounce of this set · Same name · but the project is newer than this file");
    expect(reasonsLine([])).toBeNull();
  });
});

describe("status, route and unlinked lines", () => {
  it.each([
    ["ready", false, null],
    ["ready", true, "On a drive that isn't connected"],
    ["missing", false, "File moved or deleted"],
    ["cloud_legacy", false, "This bounce is online only. Download it in the file manager to play it."],
    ["empty", false, "This file is empty."],
    ["unreadable", false, "This file can't be read right now."],
  ] as const)("%s (drive away %s)", (status, away, line) => expect(bounceStatusLine(status, away)).toBe(line));

  it("names the route only for an automatic link below 0.8", () => {
    expect(routeLine({ link_kind: "live", link_route: "save_as", confidence: 0.5 })).toBe("Linked to the set it was saved as");
    expect(routeLine({ link_kind: "live", link_route: "save_as", confidence: 0.8 })).toBeNull();
    expect(routeLine({ link_kind: "manual", link_route: "crash_restore", confidence: 0.1 })).toBeNull();
    expect(routeLine({ link_kind: "live", link_route: "soft_match", confidence: 0.1 })).toBeNull();
  });

  it("gives the first reason that applies for an unlinked bounce", () => {
    expect(unlinkedReason(bounce(1, { project_gone: true, link_kind: "manual" }))).toBe("Its project folder was renamed or removed");
    expect(unlinkedReason(bounce(1, { link_kind: "manual", set_moved: true }))).toBe("You unlinked it from its project.");
    expect(unlinkedReason(bounce(1, { link_route: "unsaved", pending: true }))).toMatch(/^Bounced from a set that wasn't saved yet/);
    expect(unlinkedReason(bounce(1, { link_route: "unsaved" }))).toBe("Bounced from a set that was never saved.");
    expect(unlinkedReason(bounce(1))).toMatch(/^Quorvelle couldn't tell/);
  });
});

describe("sessions and the scrubber", () => {
  it("groups by session in order of first appearance, earliest export first inside", () => {
    const list = [bounce(1, { session_id: 9, exported_at: 50 }), bounce(2, { session_id: 4, exported_at: 40 }), bounce(3, { session_id: 9, exported_at: 30 })];
    expect(groupBySession(list).map((g) => g.map((b) => b.id))).toEqual([[3, 1], [2]]);
  });

  it("maps the pointer to a time inside the track's insets, and keeps the chip inside", () => {
    expect(hoverTime(6, 212, 100)).toBe(0);
    expect(hoverTime(106, 212, 100)).toBe(50);
    expect(hoverTime(500, 212, 100)).toBe(100);
    expect(hoverTime(-3, 212, 100)).toBe(0);
    expect(chipLeft(100, 80, 212)).toBe(60);
    expect(chipLeft(10, 80, 212)).toBe(0);
    expect(chipLeft(210, 80, 212)).toBe(132);
  });

  it("seeks 5 s with the arrow keys within 0 and the total less a quarter second", () => {
    expect(seekBy(10, "ArrowRight", 60)).toBe(15);
    expect(seekBy(10, "ArrowUp", 60)).toBe(15);
    expect(seekBy(3, "ArrowLeft", 60)).toBe(0);
    expect(seekBy(58, "ArrowRight", 60)).toBe(59.75);
    expect(seekBy(10, "ArrowDown", 60)).toBe(5);
    expect(seekBy(10, "Home", 60)).toBeNull();
  });
});
