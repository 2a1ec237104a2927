import { describe, expect, it } from "vitest";
import { describePlaybackFailure } from "./failure";
import { WORDS } from "../core/platform";

describe("describePlaybackFailure", () => {
  it.each([
    ["fetch_failed", "wav", "Couldn't download — check your connection.", "loss", false],
    ["fetch_timeout", null, "Couldn't download — check your connection.", "loss", false],
    ["fetch_no_space", "wav", "Not enough free space to download this.", "loss", false],
    ["fetch_no_access", "wav", "Can't be read. Check that your user may read it.", "caution", false],
    ["decode", "wav", "This file looks damaged — playback stopped.", "loss", false],
    ["network", "wav", "Couldn't read this file right now.", "loss", false],
    ["output_stalled", "wav", "The sound output isn't answering — press play to try again.", "caution", false],
    ["drive_stalled", "wav", "The folder stopped answering — press play to try again.", "caution", false],
    ["unknown", null, "Couldn't read this file.", "loss", false],
    ["unsupported", "opus", "The system can't play .opus files.", "muted", true],
    ["unsupported", "OGG", "The system can't play .ogg files.", "muted", true],
    ["unsupported", "wav", "Couldn't read this file.", "loss", false],
    ["unsupported", "aiff", "Couldn't read this file.", "loss", false],
    ["unsupported", "rx2", "Quorvelle can't play .rx2 files.", "muted", true],
    ["unsupported", null, "Quorvelle can't play this file.", "muted", true],
    ["unsupported", "", "Quorvelle can't play this file.", "muted", true],
    ["fetch_unsupported", "opus", "The system can't play .opus files.", "muted", true],
    ["fetch_unsupported", "flac", "Couldn't read this file.", "loss", false],
  ])("%s with %s", (code, ext, text, tone, reveal) => {
    const f = describePlaybackFailure(code, ext);
    expect([f.text, f.tone, f.reveal]).toEqual([text, tone, reveal]);
  });

  it("explains the folder permission only for a refused download", () => {
    expect(describePlaybackFailure("fetch_no_access", "wav").detail).toBe(
      `${WORDS.system} isn't letting Quorvelle read this file. ${WORDS.allowRead}, then press play again.`,
    );
    expect(describePlaybackFailure("decode", "wav").detail).toBeUndefined();
  });
});
