import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FAMILIES, sorterIn } from "../../mock/filing";
import { hover, mountOverMock as mountWith } from "../../mock/mount";
import type { PlaylistDto, ReviewItemDto } from "../../core/dto";
import { setTransport } from "../../core/shell";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { reviewAction, type KeyPress } from "./keys";
import { ReviewPage } from "./ReviewPage";

const item = (id: number, name: string, guess: string | null, votes: number | null = null, heard = true): ReviewItemDto => ({
  sample_id: id,
  file_name: name,
  resolved_path: `/home/producer/Music/Samples/Loops/Field/${name}`,
  project_count: id,
  guess,
  guess_label: guess ? FAMILIES.find((f) => f.slug === guess)!.label : null,
  guess_votes: votes,
  heard,
});

const notSure: PlaylistDto = {
  id: 41,
  kind: "samples",
  name: "Not sure yet",
  folder_path: null,
  item_count: 3,
  copied: 0,
  pending: 0,
  needs_attention: 0,
  updated_at: 0,
  auto_key: "not_sure",
  auto_limit: null,
  auto_days: null,
  auto_refreshed_at: null,
  excluded_count: 0,
};

beforeEach(() => useUiStore.setState({ ...UI_DEFAULTS, page: "review" }));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe("the review keys", () => {
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, metaKey: false, ctrlKey: false, altKey: false, defaultPrevented: false, ...mods });
  const place = (html: string) => {
    document.body.innerHTML = html;
    return document.querySelector("#t") ?? document.body;
  };
  const FOCUS: Record<string, string> = {
    page: "",
    "text field": `<input id="t">`,
    "slider": `<input id="t" type="range">`,
    "editable area": `<textarea id="t"></textarea>`,
    "selection list": `<select id="t"></select>`,
    "editable text": `<div contenteditable="true"><span id="t">x</span></div>`,
    dialog: `<div role="dialog"><p id="t" tabindex="-1"></p></div>`,
    menu: `<div role="menu"><div role="menuitem" id="t"></div></div>`,
    "list box": `<div role="listbox"><div role="option" id="t"></div></div>`,
    tooltip: `<div role="tooltip" id="t"></div>`,
    application: `<div role="application"><span id="t"></span></div>`,
    button: `<button id="t">Next</button>`,
    "family button": `<div role="radiogroup"><button role="radio" id="t">Drums</button></div>`,
    link: `<a href="#x" id="t">Open</a>`,
    card: `<section tabindex="-1" id="t"></section>`,
  };
  it.each<[string, string, Partial<KeyPress>, ReturnType<typeof reviewAction>]>([
    ["Enter", "page", {}, { kind: "file" }],
    ["ArrowRight", "card", {}, { kind: "next" }],
    [" ", "card", {}, { kind: "play" }],
    ["1", "card", {}, { kind: "pick", place: 1 }],
    ["9", "page", {}, { kind: "pick", place: 9 }],
    ["0", "card", {}, null],
    ["a", "card", {}, null],
    ["Escape", "card", {}, { kind: "close" }],
    ["Enter", "card", { metaKey: true }, null],
    ["3", "card", { ctrlKey: true }, null],
    ["ArrowRight", "card", { altKey: true }, null],
    ["Escape", "card", { defaultPrevented: true }, null],
    ["Enter", "text field", {}, null],
    ["Escape", "text field", {}, null],
    ["ArrowRight", "slider", {}, null],
    ["2", "editable area", {}, null],
    [" ", "selection list", {}, null],
    ["Enter", "editable text", {}, null],
    ["Escape", "dialog", {}, null],
    ["ArrowRight", "menu", {}, null],
    ["3", "list box", {}, null],
    ["Enter", "tooltip", {}, null],
    ["Escape", "application", {}, null],
    ["Enter", "button", {}, null],
    [" ", "button", {}, null],
    ["4", "family button", {}, null],
    ["ArrowRight", "link", {}, null],
    ["Escape", "button", {}, { kind: "close" }],
    ["Escape", "link", {}, { kind: "close" }],
  ])("%j on the %s %j", (key, focus, mods, want) => expect(reviewAction(press(key, mods), place(FOCUS[focus]!))).toEqual(want));
});

const key = (k: string) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k });
const card = () => screen.findByTestId("review-card");

describe("the review walk", () => {
  it("walks the list it was first given: filing, skipping, picks, then done and start again", async () => {
    const answers = [
      [item(1, "dusty 01.wav", "drums", 4), item(2, "room 02.wav", null), item(3, "air 03.wav", "bass", 2)],
      [item(9, "late 09.wav", "vocal", 5)],
    ];
    let asked = 0;
    const set = vi.fn(() => null);
    mountWith(<ReviewPage />, {
      analysis_status: () => sorterIn("not_this_mac"),
      sample_families: () => FAMILIES,
      auto_playlists_list: () => [notSure],
      sorter_review_queue: () => answers[Math.min(asked++, answers.length - 1)],
      sample_label_set: set,
    });
    expect((await card()).getAttribute("aria-label")).toBe("dusty 01.wav");
    expect(screen.getByText("1 of 3")).toBeTruthy();
    expect(screen.getByTestId("guess-line").textContent).toBe("Best guess: Drums · it sounds like 4 of your drums");
    expect((await card()).textContent).toContain("…/Loops/Field · used in 1 project");
    await waitFor(() => expect(document.activeElement?.getAttribute("data-testid")).toBe("review-card"));

    key("Enter");
    await waitFor(() => expect(screen.getByTestId("review-card").getAttribute("aria-label")).toBe("room 02.wav"));
    expect(set).toHaveBeenCalledWith({ sampleId: 1, family: "drums", typeSlug: null }, expect.anything());
    // Filing refreshed the library and the queue answered again: the walk's list stays.
    await waitFor(() => expect(asked).toBeGreaterThan(1));
    expect(screen.getByText("2 of 3")).toBeTruthy();

    // No guess and no pick: nothing to file.
    expect(screen.getByTestId("guess-line").textContent).toBe("No guess. Pick where it goes, or skip it.");
    const fileButton = screen.getByRole("button", { name: /^File under/ });
    expect(fileButton.textContent).toContain("File under…");
    expect(fileButton.getAttribute("aria-disabled")).toBe("true");
    hover(fileButton);
    await screen.findByText("Pick a family first");
    key("Enter");
    fireEvent.click(fileButton);
    await new Promise((r) => setTimeout(r, 20));
    expect(set).toHaveBeenCalledTimes(1);

    // A pick, then Next: the pick goes with the sound it was made for.
    key("1");
    expect(screen.getByRole("radio", { name: "Drums" }).getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement?.getAttribute("data-testid")).toBe("review-card");
    key("ArrowRight");
    await waitFor(() => expect(screen.getByTestId("review-card").getAttribute("aria-label")).toBe("air 03.wav"));
    expect(screen.getByRole("button", { name: /^File under/ }).textContent).toContain("File under Bass");

    // Digits pick by place past six; one beyond the list does nothing.
    key("8");
    key("9");
    expect(screen.getByRole("radio", { name: "Pads" }).getAttribute("aria-checked")).toBe("true");
    key("Enter");
    await screen.findByRole("heading", { name: "Done" });
    expect(set).toHaveBeenLastCalledWith({ sampleId: 3, family: "pads", typeSlug: null }, expect.anything());
    expect(screen.getByText("You went through all 3. You filed 2. The other 1 stays in “Not sure yet”.")).toBeTruthy();
    expect(screen.getByText("3 of 3")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Review progress" }).getAttribute("aria-valuenow")).toBe("3");

    fireEvent.click(screen.getByRole("button", { name: "Start again" }));
    expect((await card()).getAttribute("aria-label")).toBe("late 09.wav");
    expect(screen.getByText("1 of 1")).toBeTruthy();

    key("Escape");
    expect(useUiStore.getState()).toMatchObject({ page: "playlist", selectedPlaylistId: 41, playlistTab: "samples" });
  });

  it("stays on the sound when filing is refused", async () => {
    mountWith(<ReviewPage />, {
      sample_families: () => FAMILIES,
      sorter_review_queue: () => [item(1, "dusty 01.wav", "drums", 4), item(2, "room 02.wav", null)],
      sample_label_set: () => {
        throw { kind: "io", message: "disk I/O error" };
      },
    });
    await card();
    key("Enter");
    await screen.findByRole("button", { name: "Copy details" });
    expect(screen.getByTestId("review-card").getAttribute("aria-label")).toBe("dusty 01.wav");
    expect(screen.getByText("1 of 2")).toBeTruthy();
  });

  it.each<["on" | "not_this_mac", string, string[]]>([
    [
      "on",
      "One sound at a time. Each one you file teaches the sound sorter.",
      ["You went through all 1 and filed every one.", "The sound sorter learns from each one you filed — its new answers come with the next sample analysis."],
    ],
    ["not_this_mac", "One sound at a time. File each one where it goes, or skip it.", ["You went through all 1 and filed every one."]],
  ])("with the sorter %s: the tip, the guess line and the done text", async (state, tip, done) => {
    mountWith(<ReviewPage />, {
      analysis_status: () => sorterIn(state),
      sample_families: () => FAMILIES,
      sorter_review_queue: () => [item(1, "hiss.wav", null, null, false)],
      sample_label_set: () => null,
    });
    await card();
    // The tip is the title's tooltip.
    expect(screen.queryByText(tip)).toBeNull();
    hover(screen.getByRole("heading", { level: 1, name: "Review “Not sure yet”" }));
    await screen.findByText(tip);
    await waitFor(() =>
      expect(screen.getByTestId("guess-line").textContent).toBe(
        state === "on" ? "No guess. The sound sorter hasn’t listened to it yet — pick where it goes, or skip it." : "No guess. Pick where it goes, or skip it.",
      ),
    );
    fireEvent.click(screen.getByRole("radio", { name: "Textures" }));
    fireEvent.click(screen.getByRole("button", { name: /^File under Textures/ }));
    await screen.findByRole("heading", { name: "Done" });
    for (const line of done) expect(screen.getByText(line)).toBeTruthy();
    if (state !== "on") expect(document.body.textContent).not.toMatch(/teach|learns/);
  });

  it("shows a name's reordering controls visibly, as every list does", async () => {
    const spoof = "song\u202Eavw.exe";
    mountWith(<ReviewPage />, {
      sample_families: () => FAMILIES,
      auto_playlists_list: () => [notSure],
      sorter_review_queue: () => [{ ...item(1, spoof, "drums", 4), resolved_path: `/home/producer/Mus\u2067ic/Loops/${spoof}` }],
    });
    const shown = "song⟨U+202E⟩avw.exe";
    const c = await card();
    expect(c.getAttribute("aria-label")).toBe(shown);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(shown);
    expect(screen.getByRole("heading", { level: 2 }).getAttribute("title")).toBe(`/home/producer/Mus⟨U+2067⟩ic/Loops/${shown}`);
    expect(c.textContent).toContain("…/Mus⟨U+2067⟩ic/Loops · used in 1 project");
    expect(c.textContent).not.toMatch(/[\u202E\u2067]/);
  });

  it("waits busy, says when it didn't open, tries again, and says when there is nothing to review", async () => {
    let answer: (v: unknown) => void = () => {};
    let call = 0;
    mountWith(<ReviewPage />, {
      sample_families: () => FAMILIES,
      auto_playlists_list: () => [],
      sorter_review_queue: () => {
        call++;
        if (call === 1) return new Promise((_, reject) => (answer = reject));
        return [];
      },
    });
    await waitFor(() => expect(document.querySelector("[aria-busy=true]")).not.toBeNull());
    expect(screen.queryByTestId("review-card")).toBeNull();
    act(() => answer({ kind: "database", message: "database is locked" }));
    await screen.findByRole("heading", { name: "Review didn’t open" });
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByRole("heading", { name: "Nothing to review" });
    expect(screen.getByText("“Not sure yet” is empty — every sound you use has a place.")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open “Not sure yet”" }));
    expect(useUiStore.getState().page).toBe("samples");
  });
});
