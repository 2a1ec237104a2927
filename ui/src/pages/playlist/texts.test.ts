import { describe, expect, it } from "vitest";
import type { PlaylistDto } from "../../core/dto";
import {
  copyChip,
  copyOffered,
  countLine,
  curationTip,
  deleteToast,
  goneBarText,
  goneButtonText,
  goneRemovedToast,
  keepOutTeaches,
  nameError,
  refreshToast,
  ruleText,
  staleBarText,
  staleButtonText,
  staleDeletedToast,
  syncToast,
} from "./texts";

const curation = (over: Partial<PlaylistDto>): PlaylistDto => ({
  id: 1,
  kind: "samples",
  name: "Kicks",
  folder_path: null,
  item_count: 0,
  copied: 0,
  pending: 0,
  needs_attention: 0,
  updated_at: 0,
  auto_key: "family:drums",
  auto_limit: null,
  auto_days: null,
  auto_refreshed_at: null,
  excluded_count: 0,
  ...over,
});

describe("copy-state chips", () => {
  it.each([
    ["copied", "Copied", "gain", "Quorvelle's copy is in the playlist folder."],
    ["pending", "Waiting", "neutral", "Press Copy files to put this sound in the folder."],
    ["missing_source", "Original missing", "caution", "Quorvelle can't find the original file anymore. It may have moved, been deleted, or live on a drive that isn't plugged in."],
    ["failed", "Copy failed", "loss", "The copy could not be written. Press Copy files to try again."],
    ["orphaned", "Copy changed", "caution", "The file in this folder isn't the one Quorvelle made, so Quorvelle left it alone."],
  ] as const)("%s reads %s", (state, label, tone, hint) => {
    expect(copyChip({ copy_status: state, copy_error: null })).toEqual({ label, tone, tip: hint });
  });

  it("says a waiting item of a playlist never copied has not been copied; other states read the same", () => {
    expect(copyChip({ copy_status: "pending", copy_error: null }, true)).toEqual({
      label: "Not copied yet",
      tone: "neutral",
      tip: "This playlist's files haven't been copied to a folder yet. Press Copy files to make one.",
    });
    expect(copyChip({ copy_status: "failed", copy_error: null }, true)?.label).toBe("Copy failed");
  });

  it("shows the item's own error instead of the hint, and nothing without a state", () => {
    expect(copyChip({ copy_status: "failed", copy_error: "disk full" })?.tip).toBe("disk full");
    expect(copyChip({ copy_status: null, copy_error: null })).toBeNull();
  });
});

describe("a Curation's rule and age", () => {
  it.each([
    [{ auto_key: "most_used" }, "Top 100 by how many of your projects use them"],
    [{ auto_key: "most_used", auto_limit: 25 }, "Top 25 by how many of your projects use them"],
    [{ auto_key: "recently_used" }, "Used in the last 90 days, top 100 by how many of your projects use them"],
    [{ auto_key: "recently_used", auto_days: 365, auto_limit: 50 }, "Used in the last year, top 50 by how many of your projects use them"],
    [{ auto_key: "not_sure" }, "Sounds Quorvelle could not place, ordered by how many of your projects use them"],
    [{ auto_key: "type:kick", name: "Kick" }, "Everything Quorvelle filed under “Kick”, ordered by how many of your projects use them"],
  ] as const)("%j", (over, text) => {
    expect(ruleText(curation(over))).toBe(text);
  });

  const now = 2_000_000_000_000;
  it.each([
    [null, "after the next scan"],
    [now / 1000 - 10, "just now"],
    [now / 1000 - 5 * 60, "5 min ago"],
    [now / 1000 - 47 * 3600, "47 h ago"],
    [now / 1000 - 3 * 86400, "3 days ago"],
  ])("refreshed at %s reads updated %s", (at, when) => {
    expect(curationTip(curation({ auto_key: "most_used", auto_refreshed_at: at }), now)).toBe(`Top 100 by how many of your projects use them · updated ${when}`);
  });
});

describe("counts and toasts", () => {
  it.each([
    [{ kind: "samples", item_count: 1, needs_attention: 0 }, "1 sound"],
    [{ kind: "samples", item_count: 12, needs_attention: 1 }, "12 sounds · 1 needs attention"],
    [{ kind: "samples", item_count: 12, needs_attention: 3 }, "12 sounds · 3 need attention"],
    [{ kind: "projects", item_count: 1, needs_attention: 0 }, "1 item"],
    [{ kind: "presets", item_count: 4, needs_attention: 2 }, "4 items"],
  ] as const)("the line under the title of %j", (p, text) => {
    expect(countLine(p)).toBe(text);
  });

  it.each([
    [{ copied: 1, missing: 0, failed: 0 }, "success", "1 sound copied"],
    [{ copied: 7, missing: 0, failed: 0 }, "success", "7 sounds copied"],
    [{ copied: 7, missing: 1, failed: 0 }, "warning", "7 copied · 1 needs attention"],
    [{ copied: 0, missing: 2, failed: 1 }, "warning", "0 copied · 3 need attention"],
    [{ copied: 2, missing: 2, failed: 0, left_out: [{ file: "id_ed25519", reason: "private_place" }, { file: "song\u202Eavw.exe", reason: "not_audio" }] }, "warning",
      "2 copied · 2 need attention. Left out: “song⟨U+202E⟩avw.exe” (not audio); “id_ed25519” (in a system or hidden folder)"],
    [{ copied: 0, missing: 5, failed: 0, left_out: ["a", "b", "c", "d", "e"].map((file) => ({ file, reason: "not_audio" as const })) }, "warning",
      "0 copied · 5 need attention. Left out: “a”, “b”, “c” and 2 more (not audio)"],
  ] as const)("Copy files answering %j", (r, level, text) => {
    expect(syncToast(r)).toEqual({ level, text });
  });

  it.each([
    [0, "Playlist deleted"],
    [1, "Deleted. 1 file changed since Quorvelle copied it, so it was left alone."],
    [4, "Deleted. 4 files changed since Quorvelle copied them, so they were left alone."],
  ])("deleting with %i files left alone", (n, text) => {
    expect(deleteToast({ left_alone: n })).toBe(text);
  });

  it("says what happened to stale copies and to items gone from the library", () => {
    expect([staleBarText(1), staleButtonText(1), staleBarText(3), staleButtonText(3)]).toEqual([
      "1 copied file left this playlist",
      "Delete 1 file",
      "3 copied files left this playlist",
      "Delete 3 files",
    ]);
    expect(staleDeletedToast({ deleted: 2, left_alone: 0 })).toBe("Deleted 2 files that left this playlist");
    expect(staleDeletedToast({ deleted: 1, left_alone: 0 })).toBe("Deleted 1 file that left this playlist");
    expect(staleDeletedToast({ deleted: 2, left_alone: 1 })).toBe("Deleted 2. 1 had changed since Quorvelle copied it, so it was left alone.");
    expect(staleDeletedToast({ deleted: 0, left_alone: 2 })).toBe("Deleted 0. 2 had changed since Quorvelle copied them, so they were left alone.");
    expect([goneBarText(1), goneButtonText(1), goneRemovedToast(1)]).toEqual(["1 item is no longer in your library.", "Remove it", "Removed 1 item no longer in your library"]);
    expect([goneBarText(5), goneButtonText(5), goneRemovedToast(5)]).toEqual(["5 items are no longer in your library.", "Remove them", "Removed 5 items no longer in your library"]);
    expect(refreshToast({ name: "Most used", item_count: 1 })).toBe("Most used · 1 sound");
  });

  it("offers Copy files only for a sample playlist with something waiting or wrong", () => {
    expect(copyOffered({ kind: "samples", pending: 0, needs_attention: 0 })).toBe(false);
    expect(copyOffered({ kind: "samples", pending: 1, needs_attention: 0 })).toBe(true);
    expect(copyOffered({ kind: "samples", pending: 0, needs_attention: 1 })).toBe(true);
    expect(copyOffered({ kind: "projects", pending: 3, needs_attention: 0 })).toBe(false);
  });

  it.each([
    ["family:drums", true, true],
    ["family:drums", false, false],
    ["type:kick", true, false],
    ["most_used", true, false],
  ])("the keep-out dialog for %s with the sorter %s mentions teaching: %s", (key, on, teach) => {
    expect(keepOutTeaches(key, on)).toBe(teach);
  });
});

describe("name errors", () => {
  const taken = { kind: "name_taken", message: "a playlist called Kicks exists" };
  const long = { kind: "invalid", message: "a playlist name can be at most 120 characters" };
  const empty = { kind: "invalid", message: "Give The Playlist A Name" };
  const other = { kind: "invalid", message: "that kind of list cannot hold it" };
  it.each([
    [taken, "playlist", "There's already a playlist called “Kicks”. Choose another name."],
    [taken, "curation", "There's already a playlist or Curation called “Kicks”. Choose another name."],
    [long, "playlist", "A playlist name can be at most 120 characters."],
    [long, "curation", "A Curation name can be at most 120 characters."],
    [empty, "playlist", "Give the playlist a name."],
    [empty, "curation", "Give the Curation a name."],
    [other, "playlist", "that kind of list cannot hold it"],
    [{ kind: "invalid", message: "a playlist name cannot hold line breaks, control characters or marks that reverse the text" }, "playlist",
      "A playlist name can't hold line breaks, tabs or marks that reverse the text."],
    [{ kind: "io", message: "disk" }, "playlist", "Quorvelle couldn't reach that file or folder. It may have moved, or its drive may be unplugged."],
  ] as const)("%j for a %s", (rejection, target, text) => {
    expect(nameError(rejection, "  Kicks ", target)).toBe(text);
  });
});
