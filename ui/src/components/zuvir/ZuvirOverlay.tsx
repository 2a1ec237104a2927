// The layer over the window while the wheel is open: a scrim over the shell,
// a box with where the opening stands, and the wheel button raised above it.
// It sends one open request per attempt, with the dock inset measured now.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { api } from "../../core/api";
import type { CrashNoticeDto, ZuvirEventDto, ZuvirStatusDto } from "../../core/dto";
import { useBugReportStore } from "../../core/errors";
import { useCrateDigStore } from "../crateDig/store";
import { queryKeys } from "../../core/queryKeys";
import { listen } from "../../core/shell";
import { useUpdateStore } from "../../state/updates";
import { ZOOM, useUiStore } from "../../state/ui";
import { dockInset, dockRect, phaseWords, useZuvirStore, zuvirWords, type Box } from "../../state/zuvir";
import { ZuvirButton } from "./ZuvirButton";

// One memory for the whole page, so several overlays send once per attempt.
let sentAttempt = 0;
let mounted = 0;
// A close caused by the menu or an outside event keeps the focus where it went.
let quietClose = false;

function closeQuietly() {
  const z = useZuvirStore.getState();
  if (z.phase === "closed") return;
  quietClose = true;
  void z.closeZuvir();
}

interface Geometry {
  shell: Box;
  dock: { left: number; top: number; width: number; height: number };
  button: Box | null;
}

function rectOf(el: Element | null): Box | null {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

function shellElement(): HTMLElement | null {
  return document.querySelector<HTMLElement>("[data-wheel-shell]");
}

/** Edges in window pixels: client rectangles already carry the page's zoom. */
function measure(z: number): { geometry: Geometry; topBarBottom: number | null } | null {
  const shell = rectOf(shellElement());
  if (!shell) return null;
  const topBarBottom = rectOf(document.querySelector("[data-wheel-topbar]"))?.bottom ?? null;
  const button = rectOf(document.querySelector("[data-wheel-button]"));
  return { geometry: { shell, dock: dockRect(shell, topBarBottom, z), button }, topBarBottom };
}

/** The wheel's events: a status refreshes the cached status, then every payload reaches the store. */
function useWheelEvents(qc: QueryClient) {
  useEffect(() => {
    let offs: (() => void)[] = [];
    let gone = false;
    const keep = (u: () => void) => (gone ? u() : offs.push(u));
    listen<ZuvirEventDto>("quorvelle:wheel", (e) => {
      if (e.kind === "status") qc.setQueryData<ZuvirStatusDto>(queryKeys.zuvirStatus, e.status);
      useZuvirStore.getState().onEvent(e);
    })
      .then(keep)
      .catch(() => {
        // Without the event the phase follows the open replies only.
      });
    listen<string>("quorvelle:menu", () => closeQuietly())
      .then(keep)
      .catch(() => {});
    return () => {
      gone = true;
      offs.forEach((u) => u());
      offs = [];
    };
  }, [qc]);
}

/** The last overlay to go closes an open wheel. */
function useLastOverlayCloses() {
  useEffect(() => {
    mounted++;
    return () => {
      mounted--;
      if (mounted === 0) queueMicrotask(() => mounted === 0 && closeQuietly());
    };
  }, []);
}

/** Outside events close the wheel: the palette, the large game, a page change, the update offer, the bug report, a Crate Dig, a new crash notice. */
function useOutsideCloses(open: boolean, qc: QueryClient) {
  useEffect(() => {
    if (!open) return;
    const crashAtOpen = qc.getQueryData<CrashNoticeDto | null>(queryKeys.crashNotice);
    const nav = useUiStore.getState().navigations;
    const offUi = useUiStore.subscribe((s) => {
      if (s.paletteOpen || s.gameLargeOpen || s.navigations !== nav) closeQuietly();
    });
    const offUpdate = useUpdateStore.subscribe((s, prev) => s.open && !prev.open && closeQuietly());
    const offReport = useBugReportStore.subscribe((s, prev) => s.reportOpen && !prev.reportOpen && closeQuietly());
    const offDig = useCrateDigStore.subscribe((s, prev) => s.open && !prev.open && closeQuietly());
    const offCache = qc.getQueryCache().subscribe((e) => {
      if (e.type === "updated" && e.query.queryKey[0] === queryKeys.crashNotice[0] && JSON.stringify(e.query.state.data ?? null) !== JSON.stringify(crashAtOpen ?? null))
        closeQuietly();
    });
    return () => {
      offUi();
      offUpdate();
      offReport();
      offDig();
      offCache();
    };
  }, [open, qc]);
}

/** Geometry while open, on every change of the shell's or the window's size. */
function useOverlayGeometry(open: boolean, z: number) {
  const [geometry, setGeometry] = useState<Geometry | null>(null);
  useLayoutEffect(() => {
    if (!open) {
      setGeometry(null);
      return;
    }
    const update = () => setGeometry(measure(z)?.geometry ?? null);
    update();
    const shell = shellElement();
    const ro = typeof ResizeObserver !== "undefined" && shell ? new ResizeObserver(update) : null;
    if (ro && shell) ro.observe(shell);
    window.addEventListener("resize", update);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", update);
    };
  }, [open, z]);
  return geometry;
}

/** One open request per attempt; a reply of an older attempt changes nothing. */
function useOpenRequest(open: boolean, attempt: number, z: number) {
  useEffect(() => {
    if (!open || attempt <= sentAttempt) return;
    const m = measure(z);
    if (!m) return;
    sentAttempt = attempt;
    const dock = dockInset(m.geometry.shell, m.topBarBottom, { width: window.innerWidth, height: window.innerHeight }, z);
    api.zuvirOpen(dock).then(
      (reply) => useZuvirStore.getState().attempt === attempt && useZuvirStore.getState().settle(reply),
      () => useZuvirStore.getState().attempt === attempt && useZuvirStore.getState().settle({ kind: "no_answer" }),
    );
  }, [open, attempt, z]);
}

/** The shell is inert while open; Escape closes the wheel before anything else sees it. */
function useInertShell(open: boolean) {
  useEffect(() => {
    if (!open) return;
    const shell = shellElement();
    shell?.setAttribute("inert", "");
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.metaKey || e.ctrlKey || e.altKey) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      void useZuvirStore.getState().closeZuvir();
    };
    window.addEventListener("keydown", onKey, true);
    quietClose = false;
    return () => {
      shell?.removeAttribute("inert");
      window.removeEventListener("keydown", onKey, true);
      const quiet = quietClose;
      quietClose = false;
      if (!quiet) requestAnimationFrame(() => document.querySelector<HTMLElement>("[data-wheel-button]")?.focus({ preventScroll: true }));
    };
  }, [open]);
}

export function ZuvirOverlay() {
  const qc = useQueryClient();
  const phase = useZuvirStore((s) => s.phase);
  const standDown = useZuvirStore((s) => s.standDown);
  const attempt = useZuvirStore((s) => s.attempt);
  const z = ZOOM[useUiStore((s) => s.textScale)];
  const open = phase !== "closed";
  const raisedRef = useRef<HTMLButtonElement>(null);

  useWheelEvents(qc);
  useLastOverlayCloses();
  useOutsideCloses(open, qc);
  const geometry = useOverlayGeometry(open, z);
  useOpenRequest(open, attempt, z);
  useInertShell(open);

  const shown = open && geometry !== null;
  useEffect(() => {
    if (shown) raisedRef.current?.focus({ preventScroll: true });
  }, [shown]);

  if (!shown) return null;
  const words = phaseWords(phase, standDown);
  const px = (v: number) => v / z;
  const g = geometry;
  return createPortal(
    <div className="ndx-wheel" role="dialog" aria-modal="true" aria-label={zuvirWords.name} data-testid="zuvir-overlay">
      <div
        className="ndx-zuvir__scrim"
        style={{ left: px(g.shell.left), top: px(g.shell.top), width: px(g.shell.right - g.shell.left), height: px(g.shell.bottom - g.shell.top) }}
        onClick={() => void useZuvirStore.getState().closeZuvir()}
      />
      {words !== null && (
        <div className="ndx-zuvir__box" style={{ left: px(g.dock.left), top: px(g.dock.top), width: px(g.dock.width), height: px(g.dock.height) }}>
          <p className="ndx-zuvir__line" aria-live="polite">
            {words}
          </p>
          {phase === "no_answer" && (
            <button type="button" className="nd-btn nd-btn--sm" onClick={() => useZuvirStore.getState().open()}>
              {zuvirWords.retry}
            </button>
          )}
        </div>
      )}
      {g.button && (
        <div style={{ position: "absolute", left: px(g.button.left), top: px(g.button.top), pointerEvents: "auto" }}>
          <ZuvirButton raised ref={raisedRef} />
        </div>
      )}
    </div>,
    document.body,
  );
}
