// Clicking a samples row: a click on one of its own buttons selects the row
// (the inspector and the list keys follow it) and does that button's work,
// and only Play sounds; a click anywhere else on the row selects it and,
// with auto-play on, plays it. Clicks in a popover the row opened are not
// the row's.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { App } from "../../App";
import { resetPlayerForTests, stopPlayback } from "../../audio/AudioPlayer";
import type { PlaylistDto } from "../../core/dto";
import { setTransport } from "../../core/shell";
import { mockLibrary } from "../../mock/core";
import { FakeAudio } from "../../mock/audio";
import { mountOverMock, sizeEveryBox } from "../../mock/mount";
import { generateSamples } from "../../mock/samples";
import { displayName } from "../../core/format";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { useSamplesTableStore } from "./store";

const playlist: PlaylistDto = {
  id: 4,
  kind: "samples",
  name: "Crunchy drums",
  folder_path: null,
  item_count: 0,
  copied: 0,
  pending: 0,
  needs_attention: 0,
  updated_at: 1765000000,
  auto_key: null,
  auto_limit: null,
  auto_days: null,
  auto_refreshed_at: null,
  excluded_count: 0,
};

// Twenty samples in a known order, every one on disk; the reveals asked for are kept.
function renderSamples(autoPlay: boolean) {
  const lib = mockLibrary("full");
  lib.samples = generateSamples(20).map((s, i) => ({
    ...s,
    folder_only: false,
    hidden: false,
    starred: false,
    project_count: 100 - i,
    score: 100 - i,
    exists_on_disk: true,
    resolved_path: `/home/producer/Samples/${s.file_name}`,
  }));
  const revealed: string[] = [];
  useUiStore.setState({ ...UI_DEFAULTS, page: "samples", tourSeen: true, autoPlaySamples: autoPlay });
  mountOverMock(
    <App />,
    {
      reveal_path: (a) => (revealed.push(String(a.path)), null),
      playlists_list: (a) => (a.kind === "samples" ? [playlist] : []),
    },
    lib,
  );
  return { lib, revealed, ids: lib.samples.map((s) => s.sample_id), names: lib.samples.map((s) => s.file_name) };
}

async function listed() {
  const grid = await screen.findByRole("grid", { name: "Samples" });
  await waitFor(() => expect(within(grid).getAllByRole("row").filter((r) => r.dataset.rowId).length).toBe(20), { timeout: 8000 });
}

const row = (id: number) => document.querySelector<HTMLElement>(`[data-row-id="${id}"]`)!;
const selected = () => useUiStore.getState().selectedSampleId;
const playing = () => useUiStore.getState().playingSampleId;
const inspected = () => screen.getByTestId("sample-inspector").textContent ?? "";
const bare = (name: string) => displayName(name);

/** Clicks as a browser does: the pointer's press focuses the button, then the click. */
function press(el: HTMLElement) {
  act(() => el.focus());
  fireEvent.click(el);
}

beforeEach(() => {
  sizeEveryBox(1200, 800);
  useSamplesTableStore.setState(useSamplesTableStore.getInitialState());
  resetPlayerForTests(() => new FakeAudio() as unknown as HTMLAudioElement);
});
afterEach(() => {
  act(() => stopPlayback());
  setTransport(null);
  vi.restoreAllMocks();
});

describe("a click on a samples row", () => {
  type Setup = ReturnType<typeof renderSamples>;
  // [button, its accessible name, what it did]
  const BUTTONS: [string, (name: string) => string, (s: Setup, i: number) => Promise<void>][] = [
    ["Star button", (n) => `Star ${n}`, async ({ lib }, i) => void (await waitFor(() => expect(lib.samples[i]!.starred).toBe(true)))],
    ["Hide button", (n) => `Hide ${n}`, async ({ lib }, i) => void (await waitFor(() => expect(lib.samples[i]!.hidden).toBe(true)))],
    ["Reveal button", (n) => `Reveal ${n}`, async ({ revealed, names }, i) => void (await waitFor(() => expect(revealed).toEqual([`/home/producer/Samples/${names[i]}`])))],
    ["playlist trigger", (n) => `Add ${n} to playlist`, async () => void (await screen.findByRole("checkbox", { name: /Crunchy drums/ }))],
  ];

  it.each(BUTTONS)("on its %s selects the row, does the button's work, and plays nothing with auto-play on", async (_, label, did) => {
    const setup = renderSamples(true);
    const { ids, names } = setup;
    await listed();
    act(() => useUiStore.getState().selectSample(ids[0]!));
    await waitFor(() => expect(inspected()).toContain(bare(names[0]!)));

    press(within(row(ids[5]!)).getByRole("button", { name: label(names[5]!) }));
    expect(selected()).toBe(ids[5]);
    await did(setup, 5);
    expect(playing()).toBeNull();
    await waitFor(() => expect(inspected()).toContain(bare(names[5]!)));
  });

  it("on Play selects the row and plays it; elsewhere on the row, the actions cell's blank too, selects and plays with auto-play on", async () => {
    const { ids, names } = renderSamples(true);
    await listed();
    press(within(row(ids[3]!)).getByRole("button", { name: `Play ${names[3]}` }));
    expect(selected()).toBe(ids[3]);
    await waitFor(() => expect(playing()).toBe(ids[3]));

    const cells = (id: number) => within(row(id)).getAllByRole("gridcell");
    // [where on the row, the row]
    const PLAIN: [string, () => HTMLElement, number][] = [
      ["the name", () => within(cells(ids[7]!)[0]!).getByText(bare(names[7]!)), 7],
      ["the key's cell", () => cells(ids[8]!)[1]!, 8],
      ["the actions cell's blank", () => cells(ids[9]!).at(-1)!.firstElementChild as HTMLElement, 9],
    ];
    for (const [where, target, i] of PLAIN) {
      fireEvent.click(target());
      expect({ where, selected: selected() }).toEqual({ where, selected: ids[i] });
      await waitFor(() => expect({ where, playing: playing() }).toEqual({ where, playing: ids[i] }));
    }
  });

  it("on Star leaves the keys at that row: Down from the button moves on from it and takes the focus to the next row", async () => {
    const { ids, names } = renderSamples(false);
    await listed();
    act(() => useUiStore.getState().selectSample(ids[0]!));
    const star = within(row(ids[5]!)).getByRole("button", { name: `Star ${names[5]}` });
    press(star);
    expect(selected()).toBe(ids[5]);
    // The row whose button was pressed is the one Tab reaches.
    await waitFor(() => expect(row(ids[5]!).tabIndex).toBe(0));
    fireEvent.keyDown(star, { key: "ArrowDown" });
    expect(selected()).toBe(ids[6]);
    await waitFor(() => expect(document.activeElement).toBe(row(ids[6]!)));
    await waitFor(() => expect(inspected()).toContain(bare(names[6]!)));
  });

  it("in the playlist popover the row opened neither selects nor plays the row, nor does a double click there", async () => {
    const { ids, names } = renderSamples(true);
    await listed();
    press(within(row(ids[5]!)).getByRole("button", { name: `Add ${names[5]} to playlist` }));
    const box = await screen.findByRole("checkbox", { name: /Crunchy drums/ });
    const entry = within(box.closest("label")!).getByText("Crunchy drums");
    act(() => useUiStore.getState().selectSample(ids[0]!));
    act(() => stopPlayback());
    fireEvent.click(entry);
    fireEvent.doubleClick(entry);
    expect(selected()).toBe(ids[0]);
    expect(playing()).toBeNull();
    // A double click on the row itself plays it, as before.
    fireEvent.doubleClick(within(row(ids[5]!)).getByText(bare(names[5]!)));
    await waitFor(() => expect(playing()).toBe(ids[5]));
  });
});
