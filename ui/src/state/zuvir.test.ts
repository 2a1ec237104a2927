import { beforeEach, describe, expect, it } from "vitest";
import type { ZuvirEventDto, ZuvirOpenDto, ZuvirStatusDto } from "../core/dto";
import { dockInset, dockRect, useZuvirStore, type ZuvirPhase } from "./zuvir";

const status = (stand_down: string | null): ZuvirStatusDto => ({ availability: "available", running: true, version: "1.0", accessibility: true, setup_done: true, stand_down });
type Step = { reply: ZuvirOpenDto } | { event: ZuvirEventDto } | "open";

beforeEach(() => useZuvirStore.setState({ phase: "closed", standDown: null, attempt: 0 }));

describe("the wheel store", () => {
  it.each<[string, ZuvirPhase, Step, ZuvirPhase, Partial<{ standDown: string | null; attempt: number }>]>([
    ["open counts an attempt", "closed", "open", "opening", { attempt: 1 }],
    ["docking keeps opening", "opening", { reply: { kind: "docking" } }, "opening", {}],
    ["docking after docked stays docked", "docked", { reply: { kind: "docking" } }, "docked", {}],
    ["a refusal shows its phase", "opening", { reply: { kind: "needs_macos14" } }, "needs_macos14", {}],
    ["stood down keeps the path", "opening", { reply: { kind: "stood_down", path: "/Applications/Z.app" } }, "stood_down", { standDown: "/Applications/Z.app" }],
    ["not_mac closes", "opening", { reply: { kind: "not_mac" } }, "closed", {}],
    ["a reply while closed changes nothing", "closed", { reply: { kind: "missing" } }, "closed", {}],
    ["docked", "opening", { event: { kind: "docked", window: "library" } }, "docked", { standDown: null }],
    ["undocked closes", "docked", { event: { kind: "undocked", reason: "escape" } }, "closed", {}],
    ["lost while docked gives no_answer", "docked", { event: { kind: "lost" } }, "no_answer", {}],
    ["a stand-down cleared starts a new attempt", "stood_down", { event: { kind: "status", status: status(null) } }, "opening", { attempt: 1, standDown: null }],
    ["a stand-down reported", "docked", { event: { kind: "status", status: status("/x") } }, "stood_down", { standDown: "/x" }],
    ["a plain status changes nothing", "docked", { event: { kind: "status", status: status(null) } }, "docked", { attempt: 0 }],
    ["an event while closed changes nothing", "closed", { event: { kind: "status", status: status("/x") } }, "closed", { standDown: null }],
  ])("%s", (_n, from, step, to, also) => {
    useZuvirStore.setState({ phase: from, standDown: from === "stood_down" ? "/old" : null });
    const s = useZuvirStore.getState();
    if (step === "open") s.open();
    else if ("reply" in step) s.settle(step.reply);
    else s.onEvent(step.event);
    expect(useZuvirStore.getState()).toMatchObject({ phase: to, ...also });
  });

  it("measures the dock at a large text size", () => {
    const shell = { left: 0, top: 44, right: 1457, bottom: 834 };
    expect(dockInset(shell, 96, { width: 1457, height: 834 }, 1.15)).toEqual({ left: 18.4, right: 18.4, bottom: 18.4, top_offset: 107.5 });
    expect(dockInset(shell, null, { width: 1457, height: 834 }, 1).top_offset).toBe(54);
    expect(dockRect({ left: 0, top: 0, right: 20, bottom: 20 }, null, 1)).toMatchObject({ width: 0, height: 0 });
  });
});
