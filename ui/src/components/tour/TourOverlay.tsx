// The tour's spotlight and its cards. The frame is inert while the tour runs;
// one window key listener, ahead of all others, drives the tour.

import { tourWay } from "../../core/platform";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { BrandMark } from "../ui/Brand";
import { ZOOM, useUiStore } from "../../state/ui";
import { CLOSING, DONE_W, placeCard, tourKey, TOUR_STEPS, unionRect, useTourStore, type Rect } from "../../state/tour";

/** Boxes of every element with the anchor; one marked to be measured by its children gives theirs. */
function measureAnchor(anchor: string, z: number, maxHeight?: number): Rect | null {
  const boxes: Rect[] = [];
  for (const el of document.querySelectorAll(`[data-tour="${anchor}"]`)) {
    const targets = el.hasAttribute("data-tour-children") ? [...el.children] : [el];
    for (const t of targets) {
      const r = t.getBoundingClientRect();
      boxes.push({ left: r.left / z, top: r.top / z, right: r.right / z, bottom: r.bottom / z });
    }
  }
  return unionRect(boxes, maxHeight);
}

const same = (a: Rect | null, b: Rect | null) => a === b || (a !== null && b !== null && a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom);

// A key combination in a step's text: the modifiers as either platform writes
// them, then a capital letter or a comma.
const KEY_RE = /((?:⌘|⌥|⇧|⌃|Ctrl\+|Alt\+|Shift\+)+[A-Z,])/;

/** Key combinations are set in the monospace face. */
function withKeys(text: string): ReactNode[] {
  return text.split(KEY_RE).map((part, i) => (i % 2 === 1 ? <kbd key={i} className="font-mono">{part}</kbd> : part));
}

function focusables(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>("button:not([disabled]), a[href]")];
}

type TourStep = (typeof TOUR_STEPS)[number];

/** The step's anchor box and the window's size, measured on every frame, after transitions and on resize; updated only on a change. */
function useAnchorRect(open: boolean, closing: boolean, def: TourStep | undefined, z: number) {
  const [rect, setRect] = useState<Rect | null>(null);
  const [win, setWin] = useState({ width: typeof window === "undefined" ? 0 : window.innerWidth, height: typeof window === "undefined" ? 0 : window.innerHeight });

  useEffect(() => {
    if (!open || closing || !def) {
      setRect(null);
      return;
    }
    let frame = 0;
    let last: Rect | null = null;
    const measure = () => {
      const r = measureAnchor(def.anchor, z, def.maxHeight);
      if (!same(r, last)) {
        last = r;
        setRect(r);
      }
    };
    const loop = () => {
      measure();
      frame = requestAnimationFrame(loop);
    };
    const onResize = () => {
      setWin({ width: window.innerWidth, height: window.innerHeight });
      measure();
    };
    loop();
    window.addEventListener("transitionend", measure);
    window.addEventListener("resize", onResize);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("transitionend", measure);
      window.removeEventListener("resize", onResize);
    };
  }, [open, closing, def, z]);

  return { rect, win };
}

/** The keyboard belongs to the tour while it runs; Tab cycles within the card. */
function useTourKeys(open: boolean, cardRef: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      const what = tourKey(e);
      if (what === "pass") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (what === "stop") return;
      const t = useTourStore.getState();
      if (e.key === "Escape") t.end();
      else if (e.key === "ArrowRight") t.next();
      else if (e.key === "ArrowLeft") t.back();
      else if (e.key === "Tab" && cardRef.current) {
        const list = focusables(cardRef.current);
        if (list.length === 0) return;
        const i = list.indexOf(document.activeElement as HTMLElement);
        const n = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : i === -1 || i === list.length - 1 ? 0 : i + 1;
        list[n]!.focus();
      }
    };
    window.addEventListener("keydown", onKey, true);
    const frame = document.querySelector<HTMLElement>("[data-tour-frame]");
    frame?.setAttribute("inert", "");
    return () => {
      window.removeEventListener("keydown", onKey, true);
      frame?.removeAttribute("inert");
    };
  }, [open, cardRef]);
}

function ClosingCard({ primaryRef, end }: { primaryRef: RefObject<HTMLButtonElement | null>; end: () => void }) {
  return (
    <div className="flex flex-col items-start gap-3">
      <BrandMark className="size-10" />
      <h2 id="tour-card-title" className="nd-title text-ink">
        You’re set.
      </h2>
      <p className="text-ink-muted">That’s the basics. Take the tour again any time from {tourWay()}.</p>
      <button ref={primaryRef} type="button" className="nd-btn nd-btn--primary nd-btn--sm self-end" onClick={end}>
        Start using Quorvelle
      </button>
    </div>
  );
}

function StepCard({ step, def, primaryRef, next, back, end }: { step: number; def: TourStep; primaryRef: RefObject<HTMLButtonElement | null>; next: () => void; back: () => void; end: () => void }) {
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between text-label text-ink-faint">
        <span>
          {step + 1} of {TOUR_STEPS.length}
        </span>
        <span className="flex gap-1" aria-hidden="true">
          {TOUR_STEPS.map((_, i) => (
            <span key={i} className={`ndx-tour__dot ${i === step ? "ndx-tour__dot--on" : ""}`} />
          ))}
        </span>
      </div>
      <h2 id="tour-card-title" className="nd-title text-ink">
        {def.title}
      </h2>
      <p className="text-ink-muted">{withKeys(def.text)}</p>
      <div className="flex items-center gap-2">
        <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={end}>
          Skip tour
        </button>
        <span className="flex-1" />
        <button type="button" className="nd-btn nd-btn--sm" disabled={step === 0} onClick={back}>
          Back
        </button>
        <button ref={primaryRef} type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={next}>
          {step === TOUR_STEPS.length - 1 ? "Finish" : "Next"}
        </button>
      </div>
    </div>
  );
}

export function TourOverlay() {
  const { open, step, next, back, end } = useTourStore();
  const z = ZOOM[useUiStore((s) => s.textScale)];
  const cardRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const closing = step >= CLOSING;
  const def = TOUR_STEPS[step];
  const { rect, win } = useAnchorRect(open, closing, def, z);
  useTourKeys(open, cardRef);

  useEffect(() => {
    if (open) primaryRef.current?.focus({ preventScroll: true });
  }, [open, step]);

  if (!open) return null;
  const place = closing ? placeCard(null, "below", win, z, DONE_W) : placeCard(rect, def?.side ?? "below", win, z);
  const spot = !closing && rect ? { left: rect.left - 4, top: rect.top - 4, width: rect.right - rect.left + 8, height: rect.bottom - rect.top + 8 } : null;

  return createPortal(
    <div className="ndx-tour" data-testid="tour">
      {spot ? <div className="ndx-tour__spot" style={spot} data-testid="tour-spotlight" /> : <div className="ndx-tour__dim" />}
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="false"
        aria-labelledby="tour-card-title"
        className={`ndx-floating ndx-floating--panel ndx-tour__card ${closing ? "ndx-tour__done" : ""}`}
        // The side names where the card stands against its target, so its arrow points back at it.
        data-side={!closing && rect ? (def?.side ?? "below") : undefined}
        style={{ left: place.left, top: place.top, ["--ndx-tour-px" as string]: `${place.pointer}px` }}
      >
        {closing ? <ClosingCard primaryRef={primaryRef} end={end} /> : <StepCard step={step} def={def!} primaryRef={primaryRef} next={next} back={back} end={end} />}
      </div>
    </div>,
    document.body,
  );
}
