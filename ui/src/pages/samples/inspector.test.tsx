import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RankedSampleDto } from "../../core/dto";
import { makeQueryClient } from "../../core/queryClient";
import { queryKeys } from "../../core/queryKeys";
import { setTransport } from "../../core/shell";
import { TooltipProvider } from "../../components/ui/Tooltip";
import { nearEnd } from "../../components/list/paging";
import { mockLibrary, mockTransport } from "../../mock/core";
import { SampleInspector } from "./SampleInspector";

const pageKey = (offset: number, text = "") =>
  queryKeys.samples({ limit: 200, offset, includeHidden: false, missingOnly: false, minProjects: 1, playlistId: null, text, sort: "usage", dir: "desc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects" });

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe("the sample inspector", () => {
  it("reads its row from the newest cached page holding it and keeps it while the pages refill", async () => {
    const lib = mockLibrary("full");
    setTransport(mockTransport(lib));
    const row = lib.samples[4]!;
    const qc = makeQueryClient();
    const older: RankedSampleDto = { ...row, use_count: 3, project_count: 2 };
    const newer: RankedSampleDto = { ...row, use_count: 9, project_count: 5 };
    qc.setQueryData(pageKey(0), { rows: [older], total: 1 }, { updatedAt: 1000 });
    qc.setQueryData(pageKey(0, "kick"), { rows: [newer], total: 1 }, { updatedAt: 2000 });
    render(
      <QueryClientProvider client={qc}>
        <TooltipProvider>
          <SampleInspector id={row.sample_id} />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    const clips = () => screen.getByTestId("card-Clips").textContent;
    await waitFor(() => expect(clips()).toContain("9"));
    expect(screen.getByRole("heading", { name: row.file_name })).toBeTruthy();

    // A refetch empties the caches for a moment: the panel keeps what it showed.
    act(() => {
      qc.removeQueries({ queryKey: ["samples"] });
    });
    expect(clips()).toContain("9");
    expect(clips()).toBe("Clips9");
  });

  it("without a cached row falls back to the first use for its name and shows empty readouts", async () => {
    const lib = mockLibrary("full");
    setTransport(mockTransport(lib));
    const row = lib.samples[0]!;
    render(
      <QueryClientProvider client={makeQueryClient()}>
        <TooltipProvider>
          <SampleInspector id={row.sample_id} />
        </TooltipProvider>
      </QueryClientProvider>,
    );
    await screen.findByRole("heading", { name: row.file_name });
    expect(screen.getByTestId("card-Projects").textContent).toBe("Projects—");
    await screen.findByText(/Used in/);
  });
});

describe("paging", () => {
  it.each([
    [160, 200, 4860, true],
    [159, 200, 4860, false],
    [199, 200, 200, false],
    [390, 400, 401, true],
  ])("last row %i of %i loaded (of %i) asks for more: %s", (last, loaded, total, want) => {
    expect(nearEnd(last, loaded, total)).toBe(want);
  });
});
