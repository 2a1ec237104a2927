import { describe, expect, it, vi } from "vitest";

vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn() } }));
vi.mock("../../core/cache", async (real) => ({
  ...(await real<typeof import("../../core/cache")>()),
  startBounceMatch: vi.fn(async (_scope: unknown, onEvent: (e: unknown) => void) => {
    onEvent({ type: "done", result: { linked: 1204, suggested: 3 } });
  }),
}));

import { toast } from "sonner";
import { makeQueryClient } from "../../core/queryClient";
import { runMatchPass } from "./FolderPanels";

describe("the end of a match pass", () => {
  it("is told away from the bottom right, where the Match buttons sit", async () => {
    await runMatchPass(makeQueryClient(), "all");
    expect(vi.mocked(toast.success)).toHaveBeenCalledWith(`Matching is done. ${(1204).toLocaleString()} linked, 3 to confirm.`, { position: "top-center" });
  });
});
