import { describe, expect, it } from "vitest";
import { clampInspectorWidth, mergeUi, pushRecent, UI_DEFAULTS } from "./ui";

describe("stored interface state", () => {
  it("falls back field by field on values it does not know", () => {
    const merged = mergeUi(
      {
        page: "nowhere",
        settingsTab: "secret",
        textScale: "huge",
        density: "comfortable",
        theme: "light",
        notesOpen: { project: true, sample: "yes", bogus: true },
        sidebarCollapsed: true,
      },
      UI_DEFAULTS,
    );
    expect(merged.page).toBe("projects");
    expect(merged.settingsTab).toBe("general");
    expect(merged.textScale).toBe("default");
    expect(merged.density).toBe("comfortable");
    expect(merged.notesOpen).toEqual({ project: true });
    expect(merged.sidebarCollapsed).toBe(true);
    expect("theme" in merged).toBe(false);
  });

  it("keeps a valid stored page", () => {
    expect(mergeUi({ page: "samples" }, UI_DEFAULTS).page).toBe("samples");
  });

  it("keeps recent searches unique ignoring case, newest first, at most 8", () => {
    expect(pushRecent(["Kick", "snare"], "kick")).toEqual(["kick", "snare"]);
    expect(pushRecent(["a"], "   ")).toEqual(["a"]);
    const many = Array.from({ length: 8 }, (_, i) => `q${i}`);
    expect(pushRecent(many, "new")).toHaveLength(8);
    expect(pushRecent(many, "new")[0]).toBe("new");
  });

  it("limits the inspector width", () => {
    expect(clampInspectorWidth(10)).toBe(300);
    expect(clampInspectorWidth(999)).toBe(460);
    expect(clampInspectorWidth(333.6)).toBe(334);
  });
});
