import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport, type Handler, type MockLibrary } from "../../mock/core";
import { generateBounces, reason } from "../../mock/bounces";
import { TooltipProvider } from "../ui/Tooltip";
import { Toaster } from "../frame/Toaster";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { useFirstRunStore } from "../../state/scan";
import { useTourStore } from "../../state/tour";
import { useBounceDialogs } from "./actions";
import { BounceMatchOffer, resetMatchOfferForTests } from "./BounceMatchOffer";
import { LinkToProjectDialog } from "./LinkToProjectDialog";
import { NO_BOUNCES, ProjectBouncesSection } from "./ProjectBouncesSection";
import { UnlinkedBouncesDialog } from "./UnlinkedBouncesDialog";

function setup(lib: MockLibrary, ui: ReactNode, extra: Record<string, Handler> = {}) {
  const calls: string[] = [];
  const t = mockTransport(lib, extra);
  setTransport({ ...t, invoke: (c, a, ch) => (calls.push(c), t.invoke(c, a, ch)) });
  const qc = makeQueryClient();
  qc.setDefaultOptions({ queries: { ...qc.getDefaultOptions().queries, retry: false } });
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        {ui}
        <UnlinkedBouncesDialog />
        <LinkToProjectDialog />
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return calls;
}

/** A library whose first project has `n` suggestions and nothing else unlinked. */
function withSuggestions(n: number) {
  const lib = mockLibrary("full");
  lib.bounces = generateBounces(lib.projects.slice(0, 1), n);
  lib.bounces.all = lib.bounces.all.filter((b) => b.project_id !== null || lib.bounces.suggested.has(b.id));
  return lib;
}

const suggestionNames = () => screen.queryAllByTestId("suggestion-row").map((r) => r.textContent ?? "");

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS });
  useBounceDialogs.setState({ link: null, tray: null });
  resetMatchOfferForTests();
  useTourStore.setState({ open: false });
  useFirstRunStore.setState({ tourOffer: false });
});
afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe("the tray", () => {
  it("moves the focus to the new last suggestion after Y on the last of three", async () => {
    setup(withSuggestions(3), null);
    act(() => useBounceDialogs.getState().openTray(null));
    await waitFor(() => expect(suggestionNames()).toHaveLength(3));
    const rows = screen.getAllByTestId("suggestion-row");
    act(() => rows[0]!.focus());
    fireEvent.keyDown(rows[0]!, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(rows[2]);
    fireEvent.keyDown(rows[2]!, { key: "y" });
    await waitFor(() => expect(suggestionNames()).toHaveLength(2));
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByTestId("suggestion-row")[1]));
    expect(await screen.findByText(/^Linked to /)).toBeTruthy();
  });

  it("moves the focus to the next suggestion after Yes is clicked on a row", async () => {
    setup(withSuggestions(3), null);
    act(() => useBounceDialogs.getState().openTray(null));
    await waitFor(() => expect(suggestionNames()).toHaveLength(3));
    fireEvent.click(within(screen.getAllByTestId("suggestion-row")[1]!).getByRole("button", { name: "Yes" }));
    await waitFor(() => expect(suggestionNames()).toHaveLength(2));
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByTestId("suggestion-row")[1]));
  });

  it("brings a suggestion back with Undo after No, and shows a failed answer as a toast", async () => {
    const lib = withSuggestions(2);
    setup(lib, null);
    act(() => useBounceDialogs.getState().openTray(null));
    await waitFor(() => expect(suggestionNames()).toHaveLength(2));
    const first = suggestionNames()[0]!;
    fireEvent.click(within(screen.getAllByTestId("suggestion-row")[0]!).getByRole("button", { name: "No" }));
    // The pointer over the toast holds it open, as a producer reaching for
    // Undo does; left alone it goes after a few seconds, and on a busy
    // machine the list may take longer than that to come back.
    const undo = await screen.findByRole("button", { name: "Undo" });
    const toaster = undo.closest("[data-sonner-toaster]")!;
    fireEvent.mouseEnter(toaster);
    await waitFor(() => expect(suggestionNames()).toHaveLength(1));
    fireEvent.click(undo);
    fireEvent.mouseLeave(toaster);
    await waitFor(() => expect(suggestionNames()).toHaveLength(2));
    expect(suggestionNames()[0]).toBe(first);

    lib.bounces.failAnswers = { kind: "library", message: "database is locked" };
    fireEvent.click(within(screen.getAllByTestId("suggestion-row")[0]!).getByRole("button", { name: "Yes" }));
    expect(await screen.findByRole("button", { name: "Copy details" })).toBeTruthy();
    expect(suggestionNames()).toHaveLength(2);
  });
});

it("reads two reasons in a suggestion row and the negative as a third in the link dialog", async () => {
  const lib = withSuggestions(1);
  const s = lib.bounces.all.find((b) => lib.bounces.suggested.has(b.id))!;
  s.reasons = [reason("identity", 3), reason("name", 1, { same: true }), reason("created_after", -2)];
  setup(lib, <ProjectBouncesSection projectId={1} projectName={lib.projects[0]!.name} />);
  const two = "Same audio as a bounce of this set · Same name";
  expect(await screen.findByText(two)).toBeTruthy();
  act(() => useBounceDialogs.getState().openLink(s.id, 3));
  const dialog = await screen.findByTestId("link-bounce-dialog");
  const best = await within(dialog).findByRole("region", { name: "Best matches" });
  // The mock's candidates are the first three projects; the excluded one is left out.
  await waitFor(() => expect(within(best).getAllByRole("button")).toHaveLength(2));
  expect(within(dialog).getAllByText(`${two} · but the project is newer than this file`).length).toBeGreaterThan(0);
});

describe("the project's section", () => {
  it("shows the loading state, then the error state", async () => {
    let fail: (e: unknown) => void = () => {};
    setup(mockLibrary("full"), <ProjectBouncesSection projectId={1} projectName="Night Drive" />, {
      bounces_for_project: () => new Promise((_, reject) => (fail = reject)),
    });
    expect(screen.getByLabelText("Loading bounces")).toBeTruthy();
    act(() => fail({ kind: "db", message: "database is locked" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Couldn't load the bounces\./);
  });

  it("says so when a project has no bounces", async () => {
    const lib = mockLibrary("full");
    lib.bounces.all = [];
    setup(lib, <ProjectBouncesSection projectId={40} projectName="Quiet" />);
    expect(await screen.findByText(NO_BOUNCES)).toBeTruthy();
  });

  it("opens a session of four stems under its leader", async () => {
    const lib = withSuggestions(0);
    lib.bounces.all = lib.bounces.all.filter((b) => b.project_id === 1 && b.file_name.match(/(Drums|Bass|Keys|Vox)\.wav$/));
    setup(lib, <ProjectBouncesSection projectId={1} projectName={lib.projects[0]!.name} />);
    fireEvent.click(await screen.findByRole("button", { name: "4 stems" }));
    expect(screen.getAllByTestId("bounce-row")).toHaveLength(5);
  });
});

describe("the offer to match old bounces", () => {
  it("has no checkbox without an export folder, and Match starts the pass at once", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const lib = mockLibrary("full");
    lib.matchStatus.offer_due = true;
    const calls = setup(lib, <BounceMatchOffer />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    const card = await screen.findByTestId("match-offer");
    expect(within(card).queryByRole("checkbox")).toBeNull();
    fireEvent.click(within(card).getByRole("button", { name: "Match" }));
    await waitFor(() => expect(calls).toContain("bounce_match_start"));
    expect(calls).not.toContain("bounce_folder_add");
    expect(calls).toContain("bounce_match_offer_seen");
    expect(screen.queryByTestId("match-offer")).toBeNull();
  });

  it("waits while the tour is open or its own offer is pending", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const lib = mockLibrary("full");
    lib.matchStatus.offer_due = true;
    useTourStore.setState({ open: true });
    useFirstRunStore.setState({ tourOffer: true });
    const calls = setup(lib, <BounceMatchOffer />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    act(() => useTourStore.setState({ open: false }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(screen.queryByTestId("match-offer")).toBeNull();
    act(() => useFirstRunStore.setState({ tourOffer: false }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(await screen.findByTestId("match-offer")).toBeTruthy();
    expect(calls.filter((c) => c === "bounce_match_offer_seen")).toHaveLength(1);
  });

  it("adds Live's export folder first when its box stays checked", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const lib = mockLibrary("full");
    Object.assign(lib.matchStatus, { offer_due: true, live_export_folder: "/home/p/Exports" });
    const calls = setup(lib, <BounceMatchOffer />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    const card = await screen.findByTestId("match-offer");
    expect(within(card).getByRole("checkbox", { name: 'Include "/home/p/Exports", where Live last exported' })).toBeTruthy();
    fireEvent.click(within(card).getByRole("button", { name: "Match" }));
    await waitFor(() => expect(calls).toContain("bounce_match_start"));
    expect(calls.indexOf("bounce_folder_add")).toBeLessThan(calls.indexOf("bounce_match_start"));
  });
});
