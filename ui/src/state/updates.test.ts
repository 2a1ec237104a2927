import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import type { UpdateCheckDto } from "../core/dto";
import { setTransport } from "../core/shell";
import { mockLibrary, mockTransport, type Handler } from "../mock/core";
import { downloadPercent, installUpdate, manualUpdateCheck, runUpdateCheck, useUpdateStore, type UpdateState } from "./updates";

const reply = (version: string): UpdateCheckDto => ({
  state: "available",
  current: "1.0.1",
  version,
  notes: "Faster scans.",
  failure: null,
  last_checked_at: 1,
  needs_macos: null,
});
const initial = useUpdateStore.getState();
const at = (patch: Partial<UpdateState>) => useUpdateStore.setState({ ...initial, ...patch });
const pick = () => {
  const { found, open, phase, installing, progress, failure, message } = useUpdateStore.getState();
  return { found: found?.version ?? null, open, phase, installing, progress, failure, message };
};

beforeEach(() => useUpdateStore.setState(initial));
afterEach(() => setTransport(null));

describe("the update store", () => {
  it.each<[string, Partial<UpdateState>, (s: typeof initial) => void, Partial<ReturnType<typeof pick>>]>([
    ["an offer opens in found", {}, (s) => s.offer(reply("1.1")), { found: "1.1", open: true, phase: "found" }],
    ["an offer while downloading is ignored", { found: reply("1.1"), phase: "downloading", open: true }, (s) => s.offer(reply("1.2")), { found: "1.1", phase: "downloading" }],
    ["later while installing is ignored", { found: reply("1.1"), phase: "installing", open: true }, (s) => s.later(), { open: true, phase: "installing" }],
    ["later keeps found", { found: reply("1.1"), open: true }, (s) => s.later(), { found: "1.1", open: false, phase: "found" }],
    ["the next available reopens after later", { found: reply("1.1"), open: false }, (s) => s.offer(reply("1.1")), { open: true, phase: "found" }],
    ["reopen without found does nothing", {}, (s) => s.reopen(), { open: false }],
    ["later after a failure returns to found, closed", { found: reply("1.1"), phase: "failed", failure: "offline", open: true }, (s) => s.later(), { open: false, phase: "found", failure: null }],
    ["begin takes the found version", { found: reply("1.1") }, (s) => s.begin(), { phase: "downloading", installing: "1.1", open: true }],
    ["started names the version", { phase: "downloading" }, (s) => s.step({ type: "started", version: "1.2" }), { installing: "1.2", progress: null }],
    ["downloading keeps its figures", { phase: "downloading" }, (s) => s.step({ type: "downloading", done: 5, total: null }), { progress: { done: 5, total: null } }],
    ["relaunching", { phase: "installing" }, (s) => s.step({ type: "relaunching" }), { phase: "relaunching" }],
    ["fail opens with the kind", { phase: "downloading" }, (s) => s.fail("signature"), { phase: "failed", failure: "signature", message: null, open: true }],
  ])("%s", (_name, from, act, want) => {
    at(from);
    act(useUpdateStore.getState());
    expect(pick()).toMatchObject(want);
  });

  it.each([
    [null, null],
    [{ done: 10, total: null }, null],
    [{ done: 0, total: 0 }, null],
    [{ done: 999, total: 1000 }, 99],
    [{ done: 1500, total: 1000 }, 100],
  ])("download percent of %j is %s", (p, want) => expect(downloadPercent(p)).toBe(want));
});

describe("checks and installs", () => {
  const use = (extra: Record<string, Handler>) => setTransport(mockTransport(mockLibrary("empty"), extra));

  it("an automatic check offers an available version and swallows a rejection", async () => {
    const qc = new QueryClient();
    use({ update_check: () => reply("2.0") });
    expect((await runUpdateCheck(qc, "timer"))?.state).toBe("available");
    expect(pick()).toMatchObject({ found: "2.0", open: true });
    use({
      update_check: () => {
        throw { kind: "io", message: "offline" };
      },
    });
    expect(await runUpdateCheck(qc, "timer")).toBeNull();
  });

  it("a manual check answers a rejection's sentence", async () => {
    use({
      update_check: () => {
        throw { kind: "invalid", message: "no network" };
      },
    });
    expect(await manualUpdateCheck(new QueryClient())).toEqual({ error: "no network" });
  });

  it("an install follows the channel and ends in failed with the reported kind", async () => {
    const seen: string[] = [];
    const off = useUpdateStore.subscribe((s) => seen.push(s.phase));
    at({ found: reply("2.0"), open: true });
    use({
      update_install: (_a, ch) => {
        const send = (m: unknown) => ch.get("onEvent")!.onmessage(m);
        send({ type: "started", version: "2.0" });
        send({ type: "downloading", done: 50, total: 100 });
        send({ type: "installing" });
        return { failure: "install" };
      },
    });
    await installUpdate();
    off();
    expect(seen).toEqual(expect.arrayContaining(["downloading", "installing", "failed"]));
    expect(pick()).toMatchObject({ phase: "failed", failure: "install", installing: "2.0" });
  });

  it("a rejected install shows the core's sentence", async () => {
    at({ found: reply("2.0"), open: true });
    use({});
    await installUpdate();
    expect(pick()).toMatchObject({ phase: "failed", failure: null, message: "Quorvelle couldn't install the update. Contact support." });
  });
});
