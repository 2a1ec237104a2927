import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode, type RefObject } from "react";
import { INSPECTOR_MAX, INSPECTOR_MIN, ZOOM, clampInspectorWidth, useUiStore } from "../../state/ui";
import { readDuration } from "../../theme/tokens";
import { useReducedMotion } from "../../theme/useReducedMotion";
import { focusCurrentRow } from "./Sidebar";

const FOCUSABLE =
  'button:not([disabled]):not([aria-haspopup]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Where Escape inside the panel leaves the focus alone. */
function escapeStaysIn(target: HTMLElement): boolean {
  if (target.matches("input, textarea, select, [contenteditable='true']")) return true;
  return target.closest('[role="dialog"], [role="menu"], [role="listbox"], [role="tooltip"], [role="application"]') !== null;
}

/** Mounted while open and through its closing slide; entered one frame after mounting, so that it slides in. */
function usePanelPresence(open: boolean, reduced: boolean) {
  const [present, setPresent] = useState(open);
  const [entered, setEntered] = useState(open);
  useEffect(() => {
    if (open) {
      setPresent(true);
      const raf = requestAnimationFrame(() => setEntered(true));
      return () => cancelAnimationFrame(raf);
    }
    setEntered(false);
    if (reduced) {
      setPresent(false);
      return;
    }
    const ms = (readDuration("--dur-reveal-exit", 170) + readDuration("--dur-hover", 120)) * 1000;
    const t = setTimeout(() => setPresent(false), ms);
    return () => clearTimeout(t);
  }, [open, reduced]);
  return { present, entered };
}

/** A request to focus the inspector moves the focus to its first control, or to the panel. */
function useFocusRequest(open: boolean, contentRef: RefObject<HTMLDivElement | null>, panelRef: RefObject<HTMLElement | null>) {
  const focusRequest = useUiStore((s) => s.inspectorFocusRequest);
  const clearFocus = useUiStore((s) => s.clearInspectorFocusRequest);
  useEffect(() => {
    if (focusRequest === 0 || !open) return;
    const first = contentRef.current?.querySelector<HTMLElement>(FOCUSABLE);
    (first ?? panelRef.current)?.focus();
    clearFocus();
  }, [focusRequest, open, clearFocus, contentRef, panelRef]);
}

/** The edge to drag, or to move with the arrow keys, for the panel's width. */
function ResizeHandle({ width, setWidth, zoom }: { width: number; setWidth: (w: number) => void; zoom: number }) {
  function startDrag(e: PointerEvent<HTMLDivElement>) {
    const startX = e.clientX;
    const startW = width;
    const target = e.currentTarget;
    target.setPointerCapture(e.pointerId);
    const move = (ev: globalThis.PointerEvent) => setWidth(clampInspectorWidth(startW - (ev.clientX - startX) / zoom));
    const up = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", up);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
  }

  function onHandleKey(e: KeyboardEvent<HTMLDivElement>) {
    if (e.key === "ArrowLeft") {
      e.preventDefault();
      setWidth(width + 8);
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      setWidth(width - 8);
    }
  }

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize inspector"
      aria-valuenow={width}
      aria-valuemin={INSPECTOR_MIN}
      aria-valuemax={INSPECTOR_MAX}
      tabIndex={0}
      className="absolute inset-y-0 left-0 z-10 w-1.5 -translate-x-1/2 cursor-col-resize bg-transparent transition-colors hover:bg-hairline-strong focus-visible:bg-primary"
      onPointerDown={startDrag}
      onKeyDown={onHandleKey}
    />
  );
}

export function InspectorPanel({ contentKey, children }: { contentKey: string; children: ReactNode }) {
  const open = useUiStore((s) => s.inspectorOpen);
  const width = useUiStore((s) => s.inspectorWidth);
  const setWidth = useUiStore((s) => s.setInspectorWidth);
  const zoom = ZOOM[useUiStore((s) => s.textScale)];
  const reduced = useReducedMotion();
  const { present, entered } = usePanelPresence(open, reduced);
  const panelRef = useRef<HTMLElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  useFocusRequest(open, contentRef, panelRef);

  if (!present) return null;

  function onKeyDown(e: KeyboardEvent<HTMLElement>) {
    if (e.key !== "Escape" || escapeStaysIn(e.target as HTMLElement)) return;
    if (focusCurrentRow()) e.preventDefault();
  }

  const shown = entered ? width : 0;
  return (
    <aside
      ref={panelRef}
      tabIndex={-1}
      aria-label="Inspector"
      className="relative flex h-full shrink-0 overflow-hidden border-l border-hairline bg-panel outline-none"
      style={{
        width: shown,
        transition: `width ${open ? "var(--dur-reveal-panel)" : "var(--dur-reveal-exit)"} var(--ease-overlay)`,
      }}
      onKeyDown={onKeyDown}
      data-testid="inspector"
      data-tour="inspector"
    >
      <ResizeHandle width={width} setWidth={setWidth} zoom={zoom} />
      <div ref={contentRef} key={contentKey} className="reveal-swap h-full shrink-0 overflow-y-auto" style={{ width }}>
        <div
          className="h-full"
          style={
            reduced
              ? undefined
              : { animation: "reveal-fade var(--reveal-content-fade) var(--ease-overlay) var(--reveal-content-delay) both" }
          }
        >
          {children}
        </div>
      </div>
    </aside>
  );
}
