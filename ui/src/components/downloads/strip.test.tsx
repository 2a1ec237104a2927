import { act, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DownloadStrip } from "./Downloads";
import { useDownloadStore } from "./model";
import { WORDS } from "../../core/platform";

afterEach(() => vi.useRealTimers());

describe("the download strip", () => {
  it.each([
    ["done", "idle", "Downloaded 1 project"],
    ["cancelled", "idle", "Canceled · 1 project read, 2 still online only"],
    ["stopped", "finished", `Stopped because the ${WORDS.computer} is nearly full.`],
  ] as const)("a %s result after 8 s is %s", (outcome, after, text) => {
    vi.useFakeTimers();
    const s = useDownloadStore.getState();
    s.reset();
    s.onEvent({ type: "queued", run: 3, ids: [1, 2, 3], fetches: "sets" });
    s.onEvent({ type: "finished", run: 3, outcome, reason: outcome === "stopped" ? "no_space" : null, read: 1, unreadable: 0, failed: 0, remaining: [2, 3] });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <DownloadStrip />
      </QueryClientProvider>,
    );
    expect(screen.getByRole("region", { name: "Download" }).textContent).toContain(text);
    if (outcome === "stopped") expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
    act(() => void vi.advanceTimersByTime(8000));
    expect(useDownloadStore.getState().status).toBe(after);
  });
});
