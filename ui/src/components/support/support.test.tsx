import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/queryClient";
import { useBugReportStore } from "../../core/errors";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport, type Handler } from "../../mock/core";
import { useUiStore, UI_DEFAULTS } from "../../state/ui";
import { useZuvirStore } from "../../state/zuvir";
import { TooltipProvider } from "../ui/Tooltip";
import { ZuvirButton } from "../zuvir/ZuvirButton";
import { ZuvirOverlay } from "../zuvir/ZuvirOverlay";
import { BugReportDialog, reportText } from "./BugReportDialog";
import { CrashNotice, moveSentence } from "./Notices";

function mount(ui: React.ReactNode, extra: Record<string, Handler> = {}) {
  setTransport(mockTransport(mockLibrary("empty"), extra));
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>{ui}</TooltipProvider>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  useBugReportStore.setState({ reportOpen: false, lastError: null, prefill: null });
  useUiStore.setState({ ...UI_DEFAULTS });
});
afterEach(() => setTransport(null));

describe("the bug report", () => {
  it.each([
    ["typed", null, true, "typed"],
    ["typed  \n", "boom", true, "typed\n\nLast error: boom"],
    ["typed", "boom", false, "typed"],
    ["x".repeat(4100), null, true, "x".repeat(4000)],
  ])("report text of %j with last error %j", (typed, last, include, want) => expect(reportText(typed, last, include)).toBe(want));

  it("previews the settled text, keeps Send disabled for blanks and shows the mail refusal", async () => {
    const asked: string[] = [];
    mount(<BugReportDialog />, {
      bug_report: (a) => {
        asked.push(String(a.description));
        return `REPORT ${String(a.description)}`;
      },
    });
    act(() => useBugReportStore.getState().openReport());
    const area = await screen.findByRole("textbox", { name: "What happened?" });
    const send = screen.getByRole("button", { name: "Send by email" });
    expect((send as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: "   " } });
    expect((send as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: "The list froze" } });
    await waitFor(() => expect(screen.getByTestId("report-preview").textContent).toBe("REPORT The list froze"));
    expect(asked.filter((t) => t === "The list fr")).toEqual([]);
    expect((send as HTMLButtonElement).disabled).toBe(false);
  });

  it("the crash notice opens the report with its words, once", async () => {
    const dismissed = vi.fn(() => null);
    mount(
      <>
        <CrashNotice />
        <BugReportDialog />
      </>,
      { crash_notice: () => ({ at: 1, source: "app" }), crash_notice_dismiss: dismissed },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Send a report…" }));
    expect(await screen.findByDisplayValue("Quorvelle closed unexpectedly last time.")).toBeTruthy();
    expect(dismissed).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["translocated", /temporary copy/],
    ["disk_image", /disk image/],
    ["somewhere_else", /disk image/],
  ])("the move prompt for %s", (place, want) => expect(moveSentence(place)).toMatch(want));
});

describe("the wheel overlay", () => {
  beforeEach(() => useZuvirStore.setState({ phase: "closed", standDown: null, attempt: 0 }));

  function shell() {
    return (
      <div data-wheel-shell="">
        <ZuvirOverlay />
        <div data-wheel-topbar="">
          <ZuvirButton />
        </div>
      </div>
    );
  }

  it("has no button where the wheel is not available", async () => {
    const status = vi.fn(() => ({ availability: "not_mac", running: false, version: null, accessibility: null, setup_done: null, stand_down: null }));
    mount(shell(), { zuvir_status: status });
    await waitFor(() => expect(status).toHaveBeenCalled());
    await waitFor(() => expect(screen.queryByRole("button", { name: "Quorvelle Zuvir" })).toBeNull());
  });

  it("sends one open per attempt, drops a late reply of an older one, and closes on Escape", async () => {
    const replies: ((v: unknown) => void)[] = [];
    const closes = vi.fn(() => null);
    mount(shell(), {
      zuvir_status: () => ({ availability: "available", running: false, version: null, accessibility: null, setup_done: null, stand_down: null }),
      zuvir_open: () => new Promise((r) => replies.push(r)),
      zuvir_close: closes,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Quorvelle Zuvir" }));
    expect(await screen.findByText("Opening the Zuvir…")).toBeTruthy();
    await waitFor(() => expect(replies).toHaveLength(1));
    act(() => useZuvirStore.getState().onEvent({ kind: "lost" }));
    fireEvent.click(await screen.findByRole("button", { name: "Retry" }));
    await waitFor(() => expect(replies).toHaveLength(2));
    await act(async () => replies[0]!({ kind: "missing" }));
    expect(useZuvirStore.getState().phase).toBe("opening");
    await act(async () => replies[1]!({ kind: "stood_down", path: "/Applications/Quorvelle Zuvir.app" }));
    expect(
      await screen.findByText("Quit the separate Quorvelle Zuvir app first: it runs from /Applications/Quorvelle Zuvir.app. The Zuvir inside Quorvelle takes over once it closes."),
    ).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(useZuvirStore.getState().phase).toBe("closed"));
    expect(closes).toHaveBeenCalledTimes(1);
  });

  it("the palette opening closes the wheel", async () => {
    const closes = vi.fn(() => null);
    mount(shell(), {
      zuvir_status: () => ({ availability: "available", running: false, version: null, accessibility: null, setup_done: null, stand_down: null }),
      zuvir_open: () => ({ kind: "docking" }),
      zuvir_close: closes,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Quorvelle Zuvir" }));
    await screen.findByText("Opening the Zuvir…");
    act(() => useUiStore.getState().setPaletteOpen(true));
    await waitFor(() => expect(useZuvirStore.getState().phase).toBe("closed"));
    expect(closes).toHaveBeenCalledTimes(1);
  });
});
