// Every button of a list row, the playlist popover's trigger among them, is
// one size: extra small at compact density, small otherwise.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { screen, waitFor, within } from "@testing-library/react";
import { App } from "../../App";
import { setTransport } from "../../core/shell";
import { mountOverMock, sizeEveryBox } from "../../mock/mount";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";

beforeEach(() => sizeEveryBox(1400, 800));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const SIZE_CLASS = /\bndx-btn--icon-(xs|sm)\b/;

describe("a row's buttons", () => {
  const CASES = [
    ["projects", "Projects", "compact", "xs"],
    ["samples", "Samples", "compact", "xs"],
    ["plugins", "Plugins", "compact", "xs"],
    ["presets", "Presets", "compact", "xs"],
    ["projects", "Projects", "default", "sm"],
    ["samples", "Samples", "default", "sm"],
  ] as const;

  it.each(CASES)("on the %s page (grid %s) at %s density are all %s, the playlist trigger too", async (page, grid, density, size) => {
    useUiStore.setState({ ...UI_DEFAULTS, page, density, tourSeen: true });
    mountOverMock(<App />, {}, "full");
    const table = await screen.findByRole("grid", { name: grid });
    const row = await waitFor(
      () => {
        const r = within(table).getAllByRole("row").find((r) => r.dataset.rowId);
        if (!r) throw new Error("no row yet");
        return r;
      },
      { timeout: 8000 },
    );
    const buttons = within(row).getAllByRole("button");
    expect(buttons.some((b) => /^Add .* to playlist$/.test(b.getAttribute("aria-label") ?? ""))).toBe(true);
    const sizes = buttons.map((b) => `${b.getAttribute("aria-label")}: ${b.className.match(SIZE_CLASS)?.[1] ?? "none"}`);
    expect(sizes).toEqual(buttons.map((b) => `${b.getAttribute("aria-label")}: ${size}`));
  });
});
