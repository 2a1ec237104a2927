import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { App } from "../../App";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport } from "../../core/shell";
import { mockLibrary, mockTransport } from "../../mock/core";
import { fittedWidth, useLayoutShiftStore } from "../../state/layoutShift";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TooltipProvider } from "../ui/Tooltip";

function renderApp(kind: "full" | "empty" = "full") {
  setTransport(mockTransport(mockLibrary(kind)));
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <TooltipProvider>
        <App />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

function reducedMotion(on: boolean) {
  window.matchMedia = ((q: string) => ({
    matches: on && q.includes("reduce"),
    media: q,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS });
  useLayoutShiftStore.setState({ delta: 0, active: false, seq: 0, keys: new Set() });
  reducedMotion(false);
});
afterEach(() => setTransport(null));

describe("the application frame", () => {
  it("shows the sections with their counts and marks the current page", async () => {
    renderApp();
    const projects = await screen.findByRole("button", { name: "Projects (148)" });
    expect(projects.getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Samples (4860)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Plugins (212)" }));
    expect(useUiStore.getState().page).toBe("plugins");
    expect(useUiStore.getState().navigations).toBe(1);
    expect(await screen.findByRole("heading", { level: 1, name: "Plugins" })).toBeTruthy();
    // The version is the core's, the same number About and the app log carry.
    await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe("Version 1.0.1"));
  });

  it("marks Samples as the section of the review page, and not while a samples playlist is open", async () => {
    renderApp();
    act(() => useUiStore.setState({ page: "review" }));
    const samples = await screen.findByRole("button", { name: /^Samples/ });
    expect(samples.getAttribute("aria-current")).toBe("true");
    act(() => useUiStore.getState().openPlaylist(7, "samples"));
    expect(screen.getByRole("button", { name: /^Samples/ }).getAttribute("aria-current")).toBeNull();
  });

  it("shows the first-run screen without the sidebar for an empty library", async () => {
    renderApp("empty");
    expect(await screen.findByRole("heading", { name: "Where are your projects?" })).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Sections" })).toBeNull();
    expect(screen.queryByTestId("wordmark")).toBeNull();
  });

  it("tells how many projects need a rescan", async () => {
    renderApp();
    expect(await screen.findByText("3 projects need a rescan")).toBeTruthy();
  });

  it("sums the shifts of a sidebar collapse and an inspector close", async () => {
    renderApp();
    await screen.findByRole("button", { name: /^Projects/ });
    act(() => {
      useUiStore.getState().setSidebarCollapsed(true);
    });
    act(() => {
      useUiStore.getState().setInspectorOpen(false);
    });
    const s = useLayoutShiftStore.getState();
    expect(s.active).toBe(true);
    expect(s.delta).toBe(200 + 380);
    expect(fittedWidth(600, s)).toBe(1180);
    act(() => useUiStore.getState().setPage("samples"));
    expect(useLayoutShiftStore.getState().delta).toBe(580);
  });

  it("records no shift under reduced motion", async () => {
    reducedMotion(true);
    renderApp();
    await screen.findByRole("button", { name: /^Projects/ });
    act(() => useUiStore.getState().setSidebarCollapsed(true));
    expect(useLayoutShiftStore.getState().active).toBe(false);
  });

  it("resizes the inspector by keyboard within its limits", async () => {
    renderApp();
    const handle = await screen.findByRole("separator", { name: "Resize inspector" });
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(useUiStore.getState().inspectorWidth).toBe(388);
    for (let i = 0; i < 20; i++) fireEvent.keyDown(handle, { key: "ArrowRight" });
    expect(useUiStore.getState().inspectorWidth).toBe(300);
  });

  it("hands each menu event to the action dispatcher", async () => {
    const { setRunAction } = await import("./AppShell");
    const run = vi.fn();
    setRunAction(run);
    const menus: ((id: unknown) => void)[] = [];
    const t = mockTransport(mockLibrary("full"));
    setTransport({
      ...t,
      async listen(event, handler) {
        if (event === "quorvelle:menu") menus.push(handler);
        return () => {};
      },
    });
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    await screen.findByRole("list", { name: "Sections" });
    await waitFor(() => expect(menus.length).toBeGreaterThan(0));
    menus.forEach((m) => m("open_settings"));
    expect(run).toHaveBeenCalledWith("open_settings", expect.objectContaining({ flow: false }));
  });
});

describe("the inspector panel", () => {
  it("leaves Escape to a text field and otherwise sends the focus to the list's row", async () => {
    const { InspectorPanel } = await import("./InspectorPanel");
    render(
      <div>
        <div data-list-row tabIndex={0} aria-selected="true">
          row
        </div>
        <InspectorPanel contentKey="k">
          <input aria-label="Name" />
          <button type="button">Act</button>
        </InspectorPanel>
      </div>,
    );
    const field = screen.getByRole("textbox", { name: "Name" });
    field.focus();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.activeElement).toBe(field);
    const button = screen.getByRole("button", { name: "Act" });
    button.focus();
    fireEvent.keyDown(button, { key: "Escape" });
    expect(document.activeElement).toBe(screen.getByText("row"));
  });
});
