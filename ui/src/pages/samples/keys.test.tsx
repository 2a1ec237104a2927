// Browsing the samples list with its keys: with auto-play on, the row a key
// lands on plays as a click on it does; with it off, or on a file that is not
// on disk, nothing plays.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { App } from "../../App";
import { pausePlayback, playSample, resetPlayerForTests, stopPlayback } from "../../audio/AudioPlayer";
import { setTransport } from "../../core/shell";
import { mockLibrary } from "../../mock/core";
import { FakeAudio } from "../../mock/audio";
import { mountOverMock, sizeEveryBox } from "../../mock/mount";
import { generateSamples } from "../../mock/samples";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { useSamplesTableStore } from "./store";

// Every name drawn, to see which rows (and which parts of the frame) a new
// selection draws again; and every play or pause icon drawn.
const drawn = vi.hoisted(() => ({ names: [] as string[], icons: 0, sortArrows: 0 }));
vi.mock("lucide-react", async (original) => {
  const real = await original<typeof import("lucide-react")>();
  const counted = (Icon: typeof real.Play, what: "icons" | "sortArrows") => (props: Parameters<typeof real.Play>[0]) => {
    drawn[what]++;
    return <Icon {...props} />;
  };
  return {
    ...real,
    Play: counted(real.Play, "icons"),
    Pause: counted(real.Pause, "icons"),
    ArrowDown: counted(real.ArrowDown, "sortArrows"),
    ArrowUp: counted(real.ArrowUp, "sortArrows"),
  };
});
vi.mock("../../core/format", async (original) => {
  const real = await original<typeof import("../../core/format")>();
  return {
    ...real,
    displayName: (name: string | null | undefined) => {
      if (typeof name === "string") drawn.names.push(name);
      return real.displayName(name);
    },
  };
});

// Thirty samples in a known order (the usage sort follows the score); the
// third is not on disk.
const MISSING = 2;
function renderSamples(autoPlay: boolean, count = 30, handlers: Parameters<typeof mountOverMock>[1] = {}) {
  const lib = mockLibrary("full");
  lib.samples = generateSamples(count).map((s, i) => ({ ...s, folder_only: false, hidden: false, project_count: 100 - i, score: 100 - i, exists_on_disk: i !== MISSING }));
  useUiStore.setState({ ...UI_DEFAULTS, page: "samples", tourSeen: true, autoPlaySamples: autoPlay });
  mountOverMock(<App />, handlers, lib);
  return lib.samples.map((s) => s.sample_id);
}

async function rows() {
  const grid = await screen.findByRole("grid", { name: "Samples" });
  await waitFor(() => expect(within(grid).getAllByRole("row").filter((r) => r.dataset.rowId).length).toBeGreaterThan(20), { timeout: 8000 });
  return within(grid)
    .getAllByRole("row")
    .filter((r) => r.dataset.rowId);
}

const row = (id: number) => document.querySelector<HTMLElement>(`[data-row-id="${id}"]`)!;
const playing = () => useUiStore.getState().playingSampleId;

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

describe("the samples list's keys", () => {
  // [key, from index, to index]
  const MOVES = [
    ["ArrowDown", 0, 1],
    ["ArrowUp", 5, 4],
    ["Home", 7, 0],
    ["End", 3, 29],
    ["PageDown", 4, 14],
    ["PageUp", 14, 4],
  ] as const;

  it.each(MOVES)("with auto-play on, %s from row %i plays row %i, from the row and from elsewhere in the window", async (key, from, to) => {
    const ids = renderSamples(true);
    await rows();
    for (const target of ["row", "window"] as const) {
      act(() => useUiStore.getState().selectSample(ids[from]!));
      act(() => stopPlayback());
      await waitFor(() => expect(row(ids[from]!).getAttribute("aria-selected")).toBe("true"));
      fireEvent.keyDown(target === "row" ? row(ids[from]!) : document.body, { key });
      expect(useUiStore.getState().selectedSampleId).toBe(ids[to]);
      await waitFor(() => expect(playing()).toBe(ids[to]));
    }
  });

  it("a key plays its row at once; of keys that waited for the page only the last plays; a row not on disk silences the one before", async () => {
    const ids = renderSamples(true);
    const [first] = await rows();
    const asked: number[] = [];
    const record = useUiStore.subscribe((s, before) => s.playingSampleId !== before.playingSampleId && s.playingSampleId !== null && asked.push(s.playingSampleId));
    fireEvent.click(first!);
    expect(playing()).toBe(ids[0]);
    fireEvent.keyDown(row(ids[0]!), { key: "ArrowDown" });
    expect(playing()).toBe(ids[1]);
    fireEvent.keyDown(document.body, { key: "ArrowDown" });
    expect(useUiStore.getState().selectedSampleId).toBe(ids[MISSING]);
    await waitFor(() => expect(playing()).toBeNull());
    // Keys that come faster than the page handles them, each seen 100 ms after it was pressed.
    for (let i = 0; i < 5; i++) {
      const late = new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true });
      Object.defineProperty(late, "timeStamp", { value: performance.now() - 100 });
      act(() => void document.body.dispatchEvent(late));
    }
    await waitFor(() => expect(playing()).toBe(ids[MISSING + 5]));
    record();
    expect(asked).toEqual([ids[0], ids[1], ids[MISSING + 5]]);
  });

  it("a click right after keys that waited for the page keeps its own sound: the keyed row's, due after, neither replaces nor silences it", async () => {
    const ids = renderSamples(true);
    await rows();
    fireEvent.click(row(ids[3]!));
    expect(playing()).toBe(ids[3]);
    const asked: number[] = [];
    const record = useUiStore.subscribe((s, before) => s.playingSampleId !== before.playingSampleId && asked.push(s.playingSampleId ?? -1));
    // Two keys seen late, so their row's sound is left to a task of its own;
    // the producer's click on another row comes before that task runs.
    for (let i = 0; i < 2; i++) {
      const late = new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true });
      Object.defineProperty(late, "timeStamp", { value: performance.now() - 100 });
      act(() => void document.body.dispatchEvent(late));
    }
    expect(useUiStore.getState().selectedSampleId).toBe(ids[5]);
    fireEvent.click(row(ids[7]!));
    expect(playing()).toBe(ids[7]);
    // The keyed row's task has run by the time a later task does.
    await act(() => new Promise((r) => setTimeout(r, 20)));
    record();
    expect(playing()).toBe(ids[7]);
    expect(useUiStore.getState().selectedSampleId).toBe(ids[7]);
    expect(asked).toEqual([ids[7]]);
  });

  it("a new selection, by key or by click, draws again only the two rows it concerns, not the header, on a long page", async () => {
    const ids = renderSamples(true, 600);
    const shown = await rows();
    expect(shown.length).toBeGreaterThan(20);
    const names = new Map(ids.map((id, i) => [id, generateSamples(600)[i]!.file_name]));
    const moves: [string, () => void, number, number][] = [
      // The first row is the one Tab reached until then.
      ["a click", () => fireEvent.click(shown[3]!), 0, 3],
      ["Down on the row", () => fireEvent.keyDown(row(ids[3]!), { key: "ArrowDown" }), 3, 4],
      ["Down in the window", () => fireEvent.keyDown(document.body, { key: "ArrowDown" }), 4, 5],
      ["Page Down", () => fireEvent.keyDown(document.body, { key: "PageDown" }), 5, 15],
    ];
    for (const [what, move, from, to] of moves) {
      drawn.names.length = 0;
      drawn.sortArrows = 0;
      act(() => move());
      await waitFor(() => expect(playing()).toBe(ids[to]));
      await waitFor(() => expect(row(ids[to]!).getAttribute("aria-selected")).toBe("true"));
      // The inspector has drawn the new row too.
      await waitFor(() => expect(screen.getByTestId("sample-inspector").textContent).toContain(names.get(ids[to]!)!.replace(/\.wav$/, "")));
      // "—" is the inspector's name while it loads.
      const concerned = new Set(["—", ...[from, to].map((i) => names.get(ids[i]!)!)]);
      expect({ what, others: [...new Set(drawn.names)].filter((n) => !concerned.has(n)) }).toEqual({ what, others: [] });
      // Nor the header, whose sorted column shows its arrow.
      expect({ what, header: drawn.sortArrows }).toEqual({ what, header: 0 });
    }
  });

  it("a sound's new state draws only its own row's play button, not every row's", async () => {
    const ids = renderSamples(false);
    await rows();
    act(() => playSample(ids[4]!));
    await waitFor(() => expect(screen.getByRole("button", { name: /^Pause / })).toBeTruthy());
    drawn.icons = 0;
    act(() => pausePlayback());
    await waitFor(() => expect(screen.queryByRole("button", { name: /^Pause / })).toBeNull());
    // The row's button, and the inspector's player when it shows that sound.
    expect(drawn.icons).toBeLessThanOrEqual(2);
  });

  it("a quick run of keys draws the inspector, and reads a sample's uses, only for the row it ends on", async () => {
    const inspected: number[] = [];
    const ids = renderSamples(false, 30, { sample_uses: (a) => (inspected.push(Number(a.sampleId)), []) });
    const [first] = await rows();
    fireEvent.click(first!);
    await waitFor(() => expect(inspected).toEqual([ids[0]]));
    // Keys 30 ms apart by a clock the test moves, each one handled (and its
    // drawing done) before the next.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    try {
      for (let i = 0; i < 12; i++) {
        act(() => void fireEvent.keyDown(document.body, { key: "ArrowDown" }));
        act(() => void vi.advanceTimersByTime(30));
      }
      act(() => void vi.advanceTimersByTime(1000));
    } finally {
      vi.useRealTimers();
    }
    expect(useUiStore.getState().selectedSampleId).toBe(ids[12]);
    await waitFor(() => expect(inspected).toEqual([ids[0], ids[12]]));
    const name = generateSamples(30)[12]!.file_name.replace(/\.wav$/, "");
    await waitFor(() => expect(screen.getByTestId("sample-inspector").textContent).toContain(name));
  });

  it("another sample's time updates draw neither the inspector's player nor any row", async () => {
    const made: FakeAudio[] = [];
    const ids = renderSamples(false);
    resetPlayerForTests(() => (made.push(new FakeAudio()), made.at(-1)!) as unknown as HTMLAudioElement);
    const shown = await rows();
    fireEvent.click(shown[2]!);
    await waitFor(() => expect(screen.getByTestId("player-strip").dataset.strip).toBeTruthy());
    act(() => playSample(ids[6]!));
    await waitFor(() => expect(screen.getByRole("button", { name: /^Pause / })).toBeTruthy());
    const sound = made.find((a) => a.src)!;
    drawn.icons = 0;
    for (let t = 1; t <= 10; t++) {
      sound.currentTime = t / 10;
      act(() => sound.emit("timeupdate"));
    }
    expect(drawn.icons).toBe(0);
  });

  it("with auto-play off, neither a key nor a click plays", async () => {
    const ids = renderSamples(false);
    const [first] = await rows();
    fireEvent.click(first!);
    for (const key of ["ArrowDown", "End", "Home", "PageDown"]) fireEvent.keyDown(document.body, { key });
    expect(useUiStore.getState().selectedSampleId).toBe(ids[10]);
    expect(playing()).toBeNull();
  });
});
