import { beforeEach, describe, expect, it } from "vitest";
import { UI_DEFAULTS, useUiStore } from "./ui";
import { CLOSING, placeCard, tourKey, unionRect, useTourStore } from "./tour";

beforeEach(() => {
  useUiStore.setState({ ...UI_DEFAULTS });
  useTourStore.setState({ open: false, step: 0, saved: null });
});

describe("tour card placement", () => {
  const win = { width: 1000, height: 800 };
  it.each<[string, Parameters<typeof placeCard>[0], "right" | "left" | "below", number, { left: number; top: number; pointer: number }]>([
    ["no anchor centres the card", null, "below", 1, { left: 340, top: 310, pointer: 22 }],
    ["right of the sidebar", { left: 0, top: 50, right: 240, bottom: 300 }, "right", 1, { left: 258, top: 46, pointer: 16 }],
    ["below the search", { left: 300, top: 40, right: 660, bottom: 72 }, "below", 1, { left: 300, top: 90, pointer: 175 }],
    ["left of the inspector", { left: 600, top: 50, right: 1000, bottom: 700 }, "left", 1, { left: 262, top: 74, pointer: 294 }],
  ])("%s", (_n, rect, side, z, want) => expect(placeCard(rect, side, win, z)).toEqual(want));

  it("centres the wider closing card", () => {
    expect(placeCard(null, "below", win, 1, 380)).toEqual({ left: 310, top: 310, pointer: 22 });
  });

  it("pulls a card at the right edge back inside a zoomed page", () => {
    const p = placeCard({ left: 800, top: 100, right: 869, bottom: 130 }, "below", { width: 1000, height: 800 }, 1.15);
    expect(p.left).toBeCloseTo(533.565, 3);
  });

  it("unites boxes, drops empty ones and cuts to the step's height", () => {
    expect(unionRect([])).toBeNull();
    expect(unionRect([{ left: 5, top: 5, right: 5, bottom: 50 }])).toBeNull();
    expect(unionRect([{ left: 10, top: 100, right: 900, bottom: 700 }], 136)).toEqual({ left: 10, top: 100, right: 900, bottom: 236 });
    expect(unionRect([{ left: 0, top: 10, right: 20, bottom: 20 }, { left: 10, top: 30, right: 40, bottom: 50 }])).toEqual({ left: 0, top: 10, right: 40, bottom: 50 });
  });
});

describe("the tour store", () => {
  it("opens the inspector on its step, closes it on the next, and ending there restores it", () => {
    useUiStore.setState({ inspectorOpen: false, page: "plugins", sidebarCollapsed: true });
    const t = useTourStore.getState();
    t.start();
    expect(useUiStore.getState()).toMatchObject({ page: "projects", sidebarCollapsed: false, inspectorOpen: false, tourSeen: true });
    t.goTo(4);
    expect(useUiStore.getState().inspectorOpen).toBe(true);
    t.next();
    expect(useUiStore.getState().inspectorOpen).toBe(false);
    t.back();
    t.end();
    expect(useUiStore.getState()).toMatchObject({ page: "plugins", sidebarCollapsed: true, inspectorOpen: false });
  });

  it("keeps steps in range, ignores them while closed, and a restart keeps the first layout", () => {
    const t = useTourStore.getState();
    t.goTo(3);
    expect(useTourStore.getState().step).toBe(0);
    useUiStore.setState({ page: "samples" });
    t.start();
    t.goTo(99);
    expect(useTourStore.getState().step).toBe(CLOSING);
    t.start();
    expect(useTourStore.getState()).toMatchObject({ step: 0, saved: { page: "samples" } });
    t.end();
    expect(useUiStore.getState().page).toBe("samples");
  });

  it.each([
    ["Escape", false, false, "tour"],
    ["Tab", false, false, "tour"],
    ["ArrowRight", false, false, "tour"],
    ["x", false, false, "pass"],
    ["1", true, false, "stop"],
    ["q", true, false, "pass"],
    ["Q", false, true, "pass"],
    ["k", false, true, "stop"],
  ])("key %s (meta %s, ctrl %s) is %s", (key, metaKey, ctrlKey, want) => expect(tourKey({ key, metaKey, ctrlKey })).toBe(want));
});
