// Where a dig shows: the basic reel over the main content, or the cinematic
// over the whole window frame (loaded on demand). The dig lives only on the
// projects page; both styles share the reveal, the open action and the keys.

import { Component, lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import type { CrateDigFallbackDto, ProjectRowDto } from "../../core/dto";
import { useSettings } from "../../core/queries";
import { useStartScan } from "../folders/useStartScan";
import { openOnlineOnlyDialog } from "../../pages/projects/OnlineOnly";
import { openProject } from "../../pages/projects/ProjectsTable";
import { DEFAULT_FILTER, useProjectsTableStore } from "../../pages/projects/store";
import { ZOOM, useUiStore } from "../../state/ui";
import { prefersReducedMotion } from "../../theme/tokens";
import { BasicReel } from "./BasicReel";
import { writeStyle } from "./parts";
import { crateDigSounds } from "./sounds";
import { chooseStyle, clearFallback, recordFallback, useCrateDigStore, type Style } from "./store";
import type { CinematicProps } from "./CrateDigCinematic";

const CrateDigCinematic = lazy(() => import("./CrateDigCinematic"));

/** What each style gives the shared key handling. */
export interface KeyTarget {
  root: HTMLElement | null;
  revealed: boolean;
  skip: () => void;
  open: () => void;
  /** Escape: the cinematic reveals first. */
  beforeClose?: () => void;
  /** The cinematic's skip button also takes Space. */
  skipButton?: HTMLElement | null;
}

export interface DigActions {
  reveal: (row: ProjectRowDto) => void;
  open: (row: ProjectRowDto) => void;
  spinAgain: () => void;
  close: () => void;
  chooseStyle: (s: Style) => void;
  keys: (target: KeyTarget | null) => void;
}

/** The window frame's or the main area's box, in the page's own (unzoomed) pixels, following resizes. */
export function useCover(selector: string): { left: number; top: number; width: number; height: number } | null {
  const [box, setBox] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const zoom = ZOOM[useUiStore((s) => s.textScale)];
  useLayoutEffect(() => {
    const el = document.querySelector<HTMLElement>(selector);
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setBox({ left: r.left / zoom, top: r.top / zoom, width: r.width / zoom, height: r.height / zoom });
    };
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [selector, zoom]);
  return box;
}

const ignoredFocus = (el: Element | null) => !!el?.closest("[data-crate-dig-menu], [role=menu]");

/** The keys of both styles, listened to in the capture phase while the dig is open. */
function useDigKeys(target: React.RefObject<KeyTarget | null>, close: () => void, spinAgain: () => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = target.current;
      if (!k || e.metaKey || e.ctrlKey || e.altKey) return;
      const active = document.activeElement;
      if (ignoredFocus(active)) return;
      const root = k.root;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        k.beforeClose?.();
        close();
        return;
      }
      if (e.key === "Tab") {
        const buttons = root ? [...root.querySelectorAll<HTMLElement>("button:not([disabled])")].filter((b) => b.offsetParent !== null || b === active) : [];
        if (buttons.length === 0) return;
        e.preventDefault();
        e.stopPropagation();
        const i = buttons.indexOf(active as HTMLElement);
        const next = e.shiftKey ? (i <= 0 ? buttons.length - 1 : i - 1) : (i + 1) % buttons.length;
        buttons[next]!.focus();
        return;
      }
      const onDig = active === null || active === document.body || active === root;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
      if (key === "r" || key === "Enter") {
        const openButton = k.revealed && key === "Enter" && active instanceof HTMLElement && active.dataset.crateDigOpen !== undefined;
        if (!onDig && !openButton) return;
        e.preventDefault();
        e.stopPropagation();
        if (e.repeat) return;
        if (key === "r") spinAgain();
        else if (k.revealed) k.open();
        return;
      }
      if (key === " " && !k.revealed && (onDig || (k.skipButton && active === k.skipButton))) {
        e.preventDefault();
        e.stopPropagation();
        k.skip();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [target, close, spinAgain]);
}

/** Falls back to the basic reel when anything in the cinematic's view throws. */
class CinematicBoundary extends Component<{ onError: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch() {
    console.error("Crate Dig cinematic failed");
    this.props.onError();
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export function CrateDig({ cinematic: Cinematic = CrateDigCinematic }: { cinematic?: React.ComponentType<CinematicProps> }) {
  const open = useCrateDigStore((s) => s.open);
  const page = useUiStore((s) => s.page);
  const shownHere = open && page === "projects";

  // Leaving the projects page closes the dig.
  useEffect(() => {
    if (open && page !== "projects") useCrateDigStore.getState().close();
  }, [open, page]);

  const settings = useSettings();
  const soundsOn = settings.data?.crate_dig_sounds ?? true;
  useEffect(() => crateDigSounds.setEnabled(soundsOn), [soundsOn]);

  return shownHere ? <OpenDig Cinematic={Cinematic} /> : null;
}

function OpenDig({ Cinematic }: { Cinematic: React.ComponentType<CinematicProps> }) {
  const qc = useQueryClient();
  const settings = useSettings();
  const spins = useCrateDigStore((s) => s.spins);
  const startScan = useStartScan();
  const [style, setStyle] = useState<Style>(() => chooseStyle(settings.data?.crate_dig_style));
  const [reduced] = useState(prefersReducedMotion);
  const revealedFor = useRef<number | null>(null);
  const keyTarget = useRef<KeyTarget | null>(null);

  const close = useCallback(() => {
    crateDigSounds.rest();
    useCrateDigStore.getState().close();
    requestAnimationFrame(() => document.querySelector<HTMLElement>("[data-crate-dig-button]")?.focus());
  }, []);
  const spinAgain = useCallback(() => {
    if (crateDigSounds.enabled) crateDigSounds.wake();
    useCrateDigStore.getState().spinAgain();
  }, []);
  useDigKeys(keyTarget, close, spinAgain);
  useEffect(() => () => crateDigSounds.rest(), []);

  const reveal = useCallback(
    (row: ProjectRowDto) => {
      if (revealedFor.current === spins) return;
      revealedFor.current = spins;
      const ui = useUiStore.getState();
      ui.selectProject(row.id);
      ui.setInspectorOpen(true);
      useCrateDigStore.getState().remember(row.id);
      window.dispatchEvent(new CustomEvent("quorvelle:crate-dig-reveal", { detail: row.id }));
    },
    [spins],
  );
  const openRow = useCallback(
    (row: ProjectRowDto) => {
      reveal(row);
      if (crateDigSounds.enabled && !reduced) crateDigSounds.playNow("open");
      void openProject(row, () => startScan(null), openOnlineOnlyDialog);
      close();
    },
    [reveal, reduced, startScan, close],
  );
  const choose = useCallback(
    (s: Style) => {
      void writeStyle(qc, s);
      if (s === "cinematic") {
        clearFallback();
        setStyle(chooseStyle("cinematic"));
      } else setStyle("basic");
    },
    [qc],
  );
  const actions: DigActions = {
    reveal,
    open: openRow,
    spinAgain,
    close,
    chooseStyle: choose,
    keys: (t) => {
      keyTarget.current = t;
    },
  };
  const fallback = useCallback((reason: CrateDigFallbackDto | null) => {
    if (reason) recordFallback(reason);
    setStyle("basic");
  }, []);

  const filter = useProjectsTableStore((s) => s.filter);
  const text = useProjectsTableStore((s) => s.text);
  const filtered = text.trim() !== "" || JSON.stringify({ ...filter, playlist_id: null }) !== JSON.stringify(DEFAULT_FILTER);
  const soundsOn = settings.data?.crate_dig_sounds ?? true;
  const finishedNote = !(settings.data?.crate_dig_include_finished ?? false) && filter.finished !== true;

  if (style === "cinematic")
    return (
      <CinematicBoundary onError={() => fallback("scene_error")}>
        <Suspense fallback={<CinematicFrame />}>
          <Cinematic spins={spins} actions={actions} soundsOn={soundsOn} quality={settings.data?.crate_dig_quality ?? "auto"} reduced={reduced} onFallback={fallback} />
        </Suspense>
      </CinematicBoundary>
    );
  return <BasicReel spins={spins} actions={actions} soundsOn={soundsOn} reduced={reduced} filtered={filtered} finishedNote={finishedNote} />;
}

/** The empty frame shown while the cinematic loads, the size it will have. */
export function CinematicFrame({ children, className = "" }: { children?: ReactNode; className?: string }) {
  const box = useCover("[data-wheel-shell]");
  if (!box) return null;
  return (
    <div className={`ndx-cine ${className}`} style={{ left: box.left, top: box.top, width: box.width, height: box.height }} data-crate-dig-frame="">
      {children}
    </div>
  );
}
