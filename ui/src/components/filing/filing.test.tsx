import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SorterSummaryDto } from "../../core/dto";
import { queryKeys } from "../../core/queryKeys";
import { setTransport } from "../../core/shell";
import { FAMILIES, sorterIn } from "../../mock/filing";
import { hover, mountOverMock as mountWith } from "../../mock/mount";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { SampleFilingMenu } from "./SampleFilingMenu";
import { SorterSummaryCard } from "./SorterSummaryCard";
import { doneLines, familyNames, resetQuestion, sorterText } from "./words";

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS }));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe("filing words", () => {
  it.each<[string, string, string | null, number | null, string]>([
    ["drums with a count", "drums", "Drums", 6, "Drums · sounds like 6 of your drums"],
    ["bass without a count", "bass", "Bass", null, "Bass · sounds like your bass sounds"],
    ["vocals", "vocal", "Vocals", 1200, `Vocals · sounds like ${(1200).toLocaleString()} of your vocals`],
    ["an unknown family without a label", "foley", null, 2, "foley · sounds like 2 of your sounds"],
  ])("the sorter text of %s", (_n, family, label, n, want) =>
    expect(sorterText({ sorter_family: family, sorter_family_label: label, sorter_neighbours: n })).toBe(want));

  it("names the families in the card's fixed order and leaves unknown ones out", () => {
    expect(familyNames(["texture", "fx", "keys", "drums", "vocal", "melodic", "bass"])).toBe("Drums, Bass, Melodic, Vocals, FX, Textures");
  });

  it.each<[number, number, boolean, string[]]>([
    [3, 3, false, ["You went through all 3 and filed every one."]],
    [1, 1, true, ["You went through all 1 and filed every one.", "The sound sorter learns from each one you filed — its new answers come with the next sample analysis."]],
    [3, 2, false, ["You went through all 3. You filed 2. The other 1 stays in “Not sure yet”."]],
    [5, 2, true, ["You went through all 5. You filed 2. The other 3 stay in “Not sure yet”.", "The sound sorter learns from each one you filed — its new answers come with the next sample analysis."]],
    [4, 0, true, ["You went through all 4. You filed 0. The other 4 stay in “Not sure yet”."]],
  ])("done after %i with %i filed (sorter on: %s)", (total, filed, on, want) => expect(doneLines(total, filed, on)).toEqual(want));

  it.each<[number, string]>([
    [1, "It forgets the 1 correction you taught it with and goes back to learning from your sound names alone. Every sound you filed stays where you filed it."],
    [14, "It forgets the 14 corrections you taught it with and goes back to learning from your sound names alone. Every sound you filed stays where you filed it."],
  ])("the reset question for %i", (n, want) => expect(resetQuestion(n)).toBe(want));
});

describe("the filing menu", () => {
  const label = (corrected: boolean) => ({
    sample_id: 7,
    form: "one_shot",
    form_conf: 0.9,
    family: "drums",
    family_label: "Drums",
    family_conf: 0.8,
    type_slug: "kick",
    type_label: "Kick",
    type_conf: 0.7,
    source: corrected ? "user" : "live_ckey",
    type_source: corrected ? "user" : "live_ckey",
    corrected,
    key_label: null,
    key_conf: null,
    bpm: null,
    bpm_conf: null,
    key_source: null,
    bpm_source: null,
    tags: [],
    sorter_neighbours: null,
  });

  it.each<["on" | "not_this_mac", string, string]>([
    [
      "on",
      "Filing a sound moves it between the Curations and teaches the sound sorter. Your file is never renamed or moved.",
      "Filed. The sound sorter learns from it.",
    ],
    ["not_this_mac", "Filing a sound moves it between the Curations. Your file is never renamed or moved.", "Filed. Quorvelle will keep it there."],
  ])("with the sorter %s: its note, its families and kinds, and the filed toast", async (state, note, filed) => {
    const set = vi.fn(() => null);
    const asked = vi.fn(() => label(false));
    mountWith(<SampleFilingMenu sampleId={7} label="File kick 01.wav under…" />, {
      analysis_status: () => sorterIn(state),
      sample_families: () => FAMILIES,
      sample_label: asked,
      sample_label_set: set,
    });
    // The label record is asked for only once the menu opens.
    await new Promise((r) => setTimeout(r, 20));
    expect(asked).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "File kick 01.wav under…" }));
    const menu = await screen.findByRole("menu", { name: "File kick 01.wav under…" });
    await within(menu).findByText("Kick · from Ableton’s own tag");
    await within(menu).findByText(note);
    expect(within(menu).queryByText("Use Quorvelle’s answer")).toBeNull();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Drums" }));
    const kinds = await screen.findByRole("menuitem", { name: "Drums — no particular kind" });
    fireEvent.click(screen.getByRole("menuitem", { name: "Snare" }));
    await screen.findByText(filed);
    expect(set).toHaveBeenCalledWith({ sampleId: 7, family: "drums", typeSlug: "snare" }, expect.anything());
    await waitFor(() => expect(kinds.isConnected).toBe(false));
  });

  it("offers Quorvelle's own answer back for a corrected sample, and a refusal keeps the menu open", async () => {
    let refuse = true;
    const clear = vi.fn(() => {
      if (refuse) throw { kind: "io", message: "disk I/O error" };
      return null;
    });
    mountWith(<SampleFilingMenu sampleId={7} />, {
      sample_families: () => FAMILIES,
      sample_label: () => label(true),
      sample_label_clear: clear,
    });
    fireEvent.click(screen.getByRole("button", { name: "File this under" }));
    const back = await screen.findByRole("menuitem", { name: "Use Quorvelle’s answer" });
    await screen.findByText("Kick · you filed it there");
    fireEvent.click(back);
    await waitFor(() => expect(clear).toHaveBeenCalledTimes(1));
    expect(screen.getByRole("menu")).toBeTruthy();
    refuse = false;
    fireEvent.click(back);
    await screen.findByText("Back to Quorvelle’s own answer");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });
});

describe("the sorter summary card", () => {
  const summary = (patch: Partial<SorterSummaryDto> = {}): SorterSummaryDto => ({ heard: 1200, can_hear: 4860, taught: 1, to_review: 23, families: ["vocal", "drums", "bass"], ...patch });

  it("shows nothing until its first answer, then what it sorts, heard and was taught", async () => {
    let answer: (v: SorterSummaryDto) => void = () => {};
    mountWith(<SorterSummaryCard progress="1765000000:12:1" />, { sorter_summary: () => new Promise<SorterSummaryDto>((r) => (answer = r)) });
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByTestId("sorter-summary")).toBeNull();
    act(() => answer(summary()));
    const card = await screen.findByTestId("sorter-summary");
    expect(card.textContent).toContain("Sorting into Drums, Bass, Vocals, learning from your corrections.");
    expect(card.textContent).toContain(`Heard ${(1200).toLocaleString()} of ${(4860).toLocaleString()} sounds`);
    expect(screen.getByRole("progressbar", { name: "Hearing progress" }).getAttribute("aria-valuenow")).toBe("1200");
    expect(card.textContent).toContain("Taught with 1 of your corrections.");
    fireEvent.click(screen.getByRole("button", { name: /^Review “Not sure yet”/ }));
    expect(useUiStore.getState().page).toBe("review");
  });

  it.each<[Partial<SorterSummaryDto>, string]>([
    [{ heard: 1, can_hear: 1 }, "Heard all 1 sound"],
    [{ heard: 0, can_hear: 1 }, "Heard 0 of 1 sound"],
    [{ heard: 30, can_hear: 30 }, "Heard all 30 sounds"],
  ])("hearing %o reads %s", async (patch, want) => {
    mountWith(<SorterSummaryCard progress="" />, { sorter_summary: () => summary(patch) });
    expect((await screen.findByTestId("sorter-summary")).textContent).toContain(want);
  });

  it("disables review and reset with nothing to do", async () => {
    mountWith(<SorterSummaryCard progress="" />, { sorter_summary: () => summary({ taught: 0, to_review: 0 }) });
    const review = await screen.findByRole("button", { name: /^Review “Not sure yet”/ });
    expect(review.getAttribute("aria-disabled")).toBe("true");
    const reset = screen.getByRole("button", { name: "Reset corrections…" });
    expect(reset.getAttribute("aria-disabled")).toBe("true");
    hover(review);
    await screen.findByText("Nothing to review");
    hover(reset);
    await screen.findByText("Nothing to reset");
    fireEvent.click(review);
    fireEvent.click(reset);
    expect(useUiStore.getState().page).not.toBe("review");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.queryByText(/Taught with/)).toBeNull();
  });

  it("asks before forgetting the corrections and shows the reset's answer at once", async () => {
    const reset = vi.fn(() => summary({ taught: 0 }));
    const qc = mountWith(<SorterSummaryCard progress="a" />, { sorter_summary: () => summary({ taught: 3 }), sorter_reset_examples: reset });
    fireEvent.click(await screen.findByRole("button", { name: "Reset corrections…" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Make the sound sorter forget your corrections?" });
    expect(dialog.textContent).toContain("It forgets the 3 corrections you taught it with");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(reset).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Reset corrections…" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Reset corrections" }));
    await screen.findByText("The sound sorter forgot your corrections.");
    expect(reset).toHaveBeenCalledTimes(1);
    expect(qc.getQueryData<SorterSummaryDto>(queryKeys.sorterSummary("a"))?.taught).toBe(0);
    await waitFor(() => expect(screen.queryByText(/Taught with/)).toBeNull());
  });
});
