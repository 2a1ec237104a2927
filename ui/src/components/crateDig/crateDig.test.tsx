import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/queryClient";
import { setTransport, type Transport } from "../../core/shell";
import type { CrateDigDto } from "../../core/dto";
import { generateProjects } from "../../mock/projects";
import { SHOWN_DEFAULTS } from "../../pages/settings/model";
import { UI_DEFAULTS, useUiStore } from "../../state/ui";
import { TooltipProvider } from "../ui/Tooltip";
import { CrateDig } from "./CrateDig";
import CrateDigCinematic, { type CinematicProps } from "./CrateDigCinematic";
import type { SceneHandle, SceneOptions } from "./show";
import { clearFallback, setProbe, useCrateDigStore } from "./store";
import { crateDigSounds } from "./sounds";

const reel = generateProjects(45);
const DIG: CrateDigDto = { pool: 120, win_index: 37, reel };
const winner = reel[37]!;

interface Setup {
  style?: "basic" | "cinematic";
  dig?: CrateDigDto;
  scene?: (canvas: HTMLCanvasElement, o: SceneOptions) => Promise<SceneHandle>;
}

function stubScene(over: Partial<SceneHandle> = {}): SceneHandle {
  return { rung: "high", resize() {}, frame() {}, still() {}, jump() {}, setRung() {}, restart() {}, dispose() {}, ...over };
}

function setup({ style = "basic", dig = DIG, scene = async () => stubScene() }: Setup = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const settings = { ...SHOWN_DEFAULTS, crate_dig_style: style, crate_dig_sounds: false };
  const transport: Transport = {
    name: "mock",
    invoke: async (command, args) => {
      calls.push({ command, args });
      if (command === "get_settings") return settings;
      if (command === "crate_dig") return dig;
      if (command === "set_setting") {
        (settings as Record<string, unknown>)[args.key as string] = args.value;
        return null;
      }
      return null;
    },
    listen: async () => () => {},
    fileSrc: () => "",
    openDialog: async () => null,
    onDragDrop: async () => () => {},
  };
  setTransport(transport);
  const Cinematic = (p: CinematicProps) => <CrateDigCinematic {...p} loadScene={async () => ({ createScene: scene })} />;
  const qc = makeQueryClient();
  qc.setQueryData(["settings"], settings);
  render(
    <QueryClientProvider client={qc}>
      <TooltipProvider>
        <div data-wheel-shell="">
          <main />
        </div>
        <CrateDig cinematic={Cinematic} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  act(() => useCrateDigStore.getState().openDig());
  return { calls, fallbacks: () => calls.filter((c) => c.command === "crate_dig_cinematic_fallback").map((c) => c.args.reason) };
}

const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, ...init });

beforeEach(() => {
  const box = { x: 0, y: 0, top: 0, left: 0, right: 1200, bottom: 800, width: 1200, height: 800, toJSON: () => ({}) };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(box as DOMRect);
  useUiStore.setState({ ...UI_DEFAULTS, page: "projects" });
  useCrateDigStore.setState({ open: false, spins: 0, recent: [] });
  clearFallback();
  setProbe(() => null);
  window.matchMedia = ((q: string) => ({ matches: false, media: q, addEventListener: () => {}, removeEventListener: () => {} })) as unknown as typeof window.matchMedia;
  crateDigSounds.setEnabled(false);
});
afterEach(() => {
  act(() => useCrateDigStore.getState().close());
  setTransport(null);
  setProbe(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("Crate Dig", () => {
  it.each(["basic", "cinematic"] as const)("ends in the too-few note in the %s style when fewer than two projects qualify", async (style) => {
    const { fallbacks } = setup({ style, dig: { pool: 1, win_index: 37, reel: [] } });
    await screen.findByText(/Crate Dig needs two or more projects to pick from/);
    expect(screen.getByRole("status").textContent).toContain("Finished projects are left out.");
    expect(fallbacks()).toEqual([]);
  });

  it("ignores a repeating R, and a fresh R starts a new dig", async () => {
    setup();
    await screen.findByText("Digging through 120 projects…");
    const before = useCrateDigStore.getState().spins;
    key("r", { repeat: true });
    expect(useCrateDigStore.getState().spins).toBe(before);
    key("r");
    expect(useCrateDigStore.getState().spins).toBe(before + 1);
  });

  it("closes on Escape before the selection without revealing anything", async () => {
    setup();
    await screen.findByText("Digging through 120 projects…");
    key("Escape");
    expect(useCrateDigStore.getState().open).toBe(false);
    expect(useUiStore.getState().selectedProjectId).toBeNull();
  });

  it("reveals the project when Escape closes the cinematic", async () => {
    setup({ style: "cinematic" });
    await waitFor(() => expect(screen.getByRole("button", { name: /Skip/ }).hasAttribute("disabled")).toBe(false));
    key("Escape");
    expect(useCrateDigStore.getState().open).toBe(false);
    expect(useUiStore.getState().selectedProjectId).toBe(winner.id);
    expect(useCrateDigStore.getState().recent).toEqual([winner.id]);
  });

  it("skips to the result card, which opens the project on Return", async () => {
    setup();
    await screen.findByText("Digging through 120 projects…");
    await waitFor(() => expect(screen.getByRole("button", { name: /Skip/ }).hasAttribute("disabled")).toBe(false));
    key(" ");
    await screen.findByRole("button", { name: /Open in Live/ });
    expect(useUiStore.getState().selectedProjectId).toBe(winner.id);
    expect(useUiStore.getState().inspectorOpen).toBe(true);
    vi.spyOn(console, "error").mockImplementation(() => {});
    key("Enter", { repeat: true });
    expect(useCrateDigStore.getState().open).toBe(true);
    key("Enter");
    expect(useCrateDigStore.getState().open).toBe(false);
  });

  it("writes the style from the style menu and switches the show at once", async () => {
    const { calls } = setup();
    await screen.findByText("Digging through 120 projects…");
    fireEvent.click(screen.getByRole("button", { name: "Crate Dig style, Basic" }));
    fireEvent.click(await screen.findByRole("menuitemradio", { name: "Cinematic" }));
    await screen.findByRole("button", { name: "Crate Dig style, Cinematic" });
    await waitFor(() => expect(calls.some((c) => c.command === "set_setting" && c.args.key === "crate_dig_style" && c.args.value === "cinematic")).toBe(true));
  });

  describe("falls back to the basic reel with its reason", () => {
    it("when the scene does not come within ten seconds", async () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const { fallbacks } = setup({ style: "cinematic", scene: () => new Promise(() => {}) });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(9_999);
      });
      expect(fallbacks()).toEqual([]);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(2);
      });
      vi.useRealTimers();
      await screen.findByRole("button", { name: "Crate Dig style, Basic" });
      expect(fallbacks()).toEqual(["load_failed"]);
    });

    it("when the graphics context is lost", async () => {
      let lose = () => {};
      const { fallbacks } = setup({
        style: "cinematic",
        scene: async (_c, o) => {
          lose = o.onContextLost!;
          return stubScene();
        },
      });
      await waitFor(() => expect(screen.getByRole("button", { name: /Skip/ }).hasAttribute("disabled")).toBe(false));
      act(() => lose());
      await screen.findByRole("button", { name: "Crate Dig style, Basic" });
      expect(fallbacks()).toEqual(["context_lost"]);
    });

    it("when drawing a frame throws", async () => {
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      const { fallbacks } = setup({
        style: "cinematic",
        scene: async () =>
          stubScene({
            frame: () => {
              throw new Error("shader");
            },
          }),
      });
      await screen.findByRole("button", { name: "Crate Dig style, Basic" });
      expect(fallbacks()).toEqual(["scene_error"]);
      expect(error).toHaveBeenCalledWith("Crate Dig cinematic stopped");
    });

    it("when the graphics run in software, reported once", async () => {
      setProbe(() => "software");
      const { fallbacks } = setup({ style: "cinematic" });
      await screen.findByRole("button", { name: "Crate Dig style, Basic" });
      act(() => useCrateDigStore.getState().close());
      act(() => useCrateDigStore.getState().openDig());
      await screen.findByRole("button", { name: "Crate Dig style, Basic" });
      expect(fallbacks()).toEqual(["software"]);
    });
  });
});
