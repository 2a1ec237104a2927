import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { useFirstRunStore } from "../../state/scan";
import { useTourStore } from "../../state/tour";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TourOffer } from "./TourOffer";
import { TourOverlay } from "./TourOverlay";

function focusWindow(on: boolean) {
  vi.spyOn(document, "hasFocus").mockReturnValue(on);
  window.dispatchEvent(new Event(on ? "focus" : "blur"));
}

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS, page: "projects" });
  useTourStore.setState({ open: false, step: 0, saved: null });
  useFirstRunStore.setState({ tourOffer: true });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the tour offer", () => {
  it("counts only while the window has the focus, and then answers no", () => {
    vi.useFakeTimers();
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    render(<TourOffer />);
    act(() => vi.advanceTimersByTime(700));
    expect(screen.getByRole("status")).toBeTruthy();
    act(() => vi.advanceTimersByTime(60_000));
    expect(useFirstRunStore.getState().tourOffer).toBe(true);
    act(() => focusWindow(true));
    act(() => vi.advanceTimersByTime(5000));
    act(() => focusWindow(false));
    act(() => vi.advanceTimersByTime(60_000));
    expect(useFirstRunStore.getState().tourOffer).toBe(true);
    act(() => focusWindow(true));
    act(() => vi.advanceTimersByTime(3100));
    expect(useFirstRunStore.getState().tourOffer).toBe(false);
    expect(useUiStore.getState().tourSeen).toBe(true);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("Escape answers no unless a dialog is open", () => {
    vi.useFakeTimers();
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    render(<TourOffer />);
    act(() => vi.advanceTimersByTime(700));
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "alertdialog");
    document.body.appendChild(dialog);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useFirstRunStore.getState().tourOffer).toBe(true);
    dialog.remove();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useFirstRunStore.getState().tourOffer).toBe(false);
  });

  it("yes starts the tour", () => {
    vi.useFakeTimers();
    render(<TourOffer />);
    act(() => vi.advanceTimersByTime(700));
    fireEvent.click(screen.getByRole("button", { name: "Yes, show me" }));
    expect(useTourStore.getState()).toMatchObject({ open: true, step: 0 });
  });
});

describe("the tour's keyboard", () => {
  it("⌘1 does nothing, ⌘Q passes, arrows step and Tab wraps inside the card", () => {
    const seen: string[] = [];
    const later = (e: KeyboardEvent) => seen.push(e.key);
    render(<TourOverlay />);
    act(() => useTourStore.getState().start());
    window.addEventListener("keydown", later);
    try {
      fireEvent.keyDown(window, { key: "1", metaKey: true });
      fireEvent.keyDown(window, { key: "q", metaKey: true });
      expect(seen).toEqual(["q"]);
      fireEvent.keyDown(window, { key: "ArrowRight" });
      expect(useTourStore.getState().step).toBe(1);
      const card = screen.getByRole("dialog", { name: "Every project, in one list" });
      const buttons = [...card.querySelectorAll("button")];
      expect(document.activeElement?.textContent).toBe("Next");
      fireEvent.keyDown(window, { key: "Tab" });
      expect(document.activeElement).toBe(buttons[0]);
      fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
      expect(document.activeElement?.textContent).toBe("Next");
      fireEvent.keyDown(window, { key: "Escape" });
      expect(useTourStore.getState().open).toBe(false);
    } finally {
      window.removeEventListener("keydown", later);
    }
  });

  it("an anchor not on screen centres the card without a spotlight", () => {
    render(<TourOverlay />);
    act(() => useTourStore.getState().start());
    expect(screen.queryByTestId("tour-spotlight")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Your library" })).toBeTruthy();
  });
});
