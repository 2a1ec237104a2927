import { describe, expect, it } from "vitest";
import { renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { mockTransport } from "../mock/core";
import { makeQueryClient } from "./queryClient";
import { bounceMatchInterval, coverBatches, useCatalogueCovers, useSearch } from "./queries";
import { queryKeys } from "./queryKeys";
import { setTransport } from "./shell";

function harness(handlers: Parameters<typeof mockTransport>[1]) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const t = mockTransport(undefined, handlers);
  setTransport({
    ...t,
    invoke(command, args, ch) {
      calls.push({ command, args });
      return t.invoke(command, args, ch);
    },
  });
  const qc = makeQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  return { calls, qc, wrapper };
}

describe("cached reads", () => {
  it("ask for covers in batches of 24 and fill the single-item cache", async () => {
    const ids = Array.from({ length: 50 }, (_, i) => `item-${i}`);
    expect(coverBatches(ids).map((b) => b.length)).toEqual([24, 24, 2]);
    const { calls, qc, wrapper } = harness({
      catalogue_covers: (a) => (a.itemIds as string[]).map((id) => ({ item_id: id, file: id === "item-3" ? "c3.webp" : null })),
    });
    renderHook(() => useCatalogueCovers(ids), { wrapper });
    await waitFor(() => expect(calls.filter((c) => c.command === "catalogue_covers")).toHaveLength(3));
    await waitFor(() => expect(qc.getQueryData(queryKeys.catalogueMedia("item-3", "cover"))).toEqual({ file: "c3.webp" }));
    expect(qc.getQueryData(queryKeys.catalogueMedia("item-4", "cover"))).toBeUndefined();
  });

  it("send no search for blank text and keep the previous results", async () => {
    const { calls, wrapper } = harness({ search_cmd: (a) => ({ groups: [{ text: a.text }] }) });
    const { result, rerender } = renderHook(({ text }) => useSearch(text), { wrapper, initialProps: { text: "kick" } });
    await waitFor(() => expect(result.current.data).toEqual({ groups: [{ text: "kick" }] }));
    rerender({ text: "   " });
    await new Promise((r) => setTimeout(r, 30));
    expect(calls.filter((c) => c.command === "search_cmd").map((c) => c.args)).toEqual([{ text: "kick", perGroup: 5 }]);
    expect(result.current.data).toEqual({ groups: [{ text: "kick" }] });
  });

  it("poll the bounce-match status every second only while a pass runs", () => {
    expect(bounceMatchInterval(true)).toBe(1000);
    expect(bounceMatchInterval(false)).toBe(5000);
    expect(bounceMatchInterval(undefined)).toBe(5000);
  });
});
