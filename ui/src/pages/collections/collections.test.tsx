import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport, type Handler, type MockLibrary } from "../../mock/core";
import { Toaster } from "../../components/frame/Toaster";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import * as player from "../../audio/AudioPlayer";
import { playPreview, shownPreview, stopPreview } from "./actions";
import { CollectionsPage, installAll } from "./CollectionsPage";
import { useCollectionsStore } from "./store";

function setup(lib: MockLibrary, extra: Record<string, Handler> = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const t = mockTransport(lib, extra);
  setTransport({ ...t, invoke: (command, args, ch) => (calls.push({ command, args }), t.invoke(command, args, ch)) });
  const qc = makeQueryClient();
  qc.setDefaultOptions({ queries: { ...qc.getDefaultOptions().queries, retry: false } });
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        <CollectionsPage />
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { calls, qc };
}

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS, page: "collections" });
  useCollectionsStore.setState({ openCategory: null, openItem: null, text: "", installedOnly: false, lastRefresh: null, guide: { open: false, chain: null } });
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

it("asks to connect when a kept refresh was offline over a catalogue never loaded", async () => {
  const lib = mockLibrary("full");
  lib.catalogue.status = { ...lib.catalogue.status, state: "not_loaded" };
  lib.catalogue.items = [];
  lib.catalogue.refreshReply = { outcome: "kept", message: "The server did not answer.", offline: true, status: lib.catalogue.status };
  setup(lib);
  expect(await screen.findByText("Connect to the internet to load Collections.")).toBeTruthy();
  expect(screen.queryByTestId("collections-skeleton")).toBeNull();
});

it("says Collections didn't open when the status fails, and reads it again", async () => {
  const lib = mockLibrary("full");
  lib.catalogue.statusError = { kind: "library", message: "malformed" };
  setup(lib);
  expect(await screen.findByText("Quorvelle couldn't read its library, so Collections can't open. Try again.")).toBeTruthy();
  lib.catalogue.statusError = null;
  fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(await screen.findByRole("region", { name: "Genres" })).toBeTruthy();
});

describe("a genre", () => {
  it("filters by text, and Escape goes back home", async () => {
    setup(mockLibrary("full"));
    fireEvent.click(await screen.findByRole("button", { name: /^Drums/ }));
    const list = await screen.findByRole("list", { name: "Drums chains" });
    expect(within(list).getAllByTestId("chain-row")).toHaveLength(8);
    fireEvent.change(screen.getByRole("textbox", { name: "Filter" }), { target: { value: "dust" } });
    expect(within(list).getAllByTestId("chain-row").every((r) => /Dust/.test(r.textContent ?? ""))).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Filter" }), { target: { value: "zzz" } });
    expect(screen.getByText("No chains match.")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(await screen.findByRole("region", { name: "Genres" })).toBeTruthy();
  });

  it("keeps Install open for downloads when the folder is missing", async () => {
    const lib = mockLibrary("full");
    lib.catalogue.target = { ...lib.catalogue.target, missing: true, exists: false };
    lib.catalogue.settings = { ...lib.catalogue.settings, on_install: "download" };
    const { calls } = setup(lib);
    fireEvent.click(await screen.findByRole("button", { name: /^Drums/ }));
    const row = (await screen.findAllByTestId("chain-row"))[0]!;
    await waitFor(() => expect(within(row).getByRole("button", { name: "Install" }).getAttribute("aria-disabled")).toBeNull());
    fireEvent.click(within(row).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(calls.find((c) => c.command === "catalogue_install")?.args.download).toBe(true));
  });
});

it("shows a chain that needs a newer Live with its badge, a disabled install and the download link", async () => {
  const lib = mockLibrary("full");
  const item = lib.catalogue.items.find((i) => i.live.fit === "needs_newer" && i.plugins_missing === 0)!;
  useCollectionsStore.setState({ openCategory: item.category, openItem: item.id });
  setup(lib);
  const panel = await screen.findByTestId("install-panel");
  const button = within(panel).getByRole("button", { name: "Needs Live 12.2 or later" });
  expect((button as HTMLButtonElement).disabled).toBe(true);
  expect(within(panel).getByRole("button", { name: "Save to Downloads anyway" })).toBeTruthy();
  expect(within(screen.getByTestId("plugin-panel")).queryByText("Needs Live 12.2 or later")).toBeNull();
});

it("installs all, stopping only when the folder is missing, and counts the successes", async () => {
  const lib = mockLibrary("full");
  const [a, b, c, d] = lib.catalogue.items;
  lib.catalogue.installErrors.set(b!.id, { kind: "catalogue_offline", message: "no route" });
  lib.catalogue.installErrors.set(d!.id, { kind: "collections_folder_missing", message: "gone" });
  const { calls, qc } = setup(lib);
  const added = await installAll([a!, b!, c!, d!, lib.catalogue.items[4]!], "Fresh", () => {}, qc);
  expect(added).toBe(2);
  expect(calls.filter((x) => x.command === "catalogue_install").map((x) => x.args.itemId)).toEqual([a!.id, b!.id, c!.id, d!.id]);
  expect(await screen.findByText("Added 2 chains from Fresh")).toBeTruthy();
});

it("lets a sample started while a preview's media loads win", async () => {
  let answer: (v: unknown) => void = () => {};
  setup(mockLibrary("full"), { catalogue_media: () => new Promise((r) => (answer = r)) });
  const play = vi.spyOn(player, "playCatalogue").mockImplementation(() => {});
  const pending = playPreview("vocals-1", "Wet");
  expect(shownPreview()?.status).toBe("loading");
  act(() => useUiStore.getState().setPlayingSample(7));
  answer({ file: "x.mp3" });
  await pending;
  expect(play).not.toHaveBeenCalled();
  expect(shownPreview()).toBeNull();
  stopPreview();
});

describe("the folder guide", () => {
  it.each([
    ["later", "not_seen", ["later"]],
    ["done", "done", []],
  ] as const)("closing with the guide %s answers %j", async (_, guide, answers) => {
    const lib = mockLibrary("full");
    lib.catalogue.target = { ...lib.catalogue.target, guide };
    const { calls } = setup(lib);
    await screen.findByRole("region", { name: "Genres" });
    act(() => useCollectionsStore.getState().openGuide("Glass Verb"));
    const dialog = await screen.findByTestId("live-folder-guide");
    await within(dialog).findByText(/^Glass Verb is in your Quorvelle Collections folder\./);
    await waitFor(() => expect(calls.some((c) => c.command === "catalogue_target")).toBe(true));
    await new Promise((r) => setTimeout(r, 50));
    fireEvent.keyDown(dialog, { key: "Escape" });
    await waitFor(() => expect(screen.queryByTestId("live-folder-guide")).toBeNull());
    expect(calls.filter((c) => c.command === "catalogue_guide_answer").map((c) => c.args.answer)).toEqual(answers);
  });
});
