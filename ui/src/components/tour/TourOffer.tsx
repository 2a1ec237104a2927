// The small offer of the tour after the first-run flow. It answers itself
// with no after its time, counted only while the window has the focus and
// the pointer and the keyboard focus are elsewhere.

import { useEffect, useRef, useState } from "react";
import { useFirstRunStore } from "../../state/scan";
import { useTourStore } from "../../state/tour";
import { useUiStore } from "../../state/ui";
import { readDuration } from "../../theme/tokens";

export function answerTourOffer(yes: boolean) {
  useUiStore.getState().markTourSeen();
  useFirstRunStore.getState().clearTourOffer();
  if (yes) useTourStore.getState().start();
}

function windowActive(): boolean {
  return typeof document !== "undefined" && document.visibilityState !== "hidden" && document.hasFocus();
}

export function TourOffer() {
  const offer = useFirstRunStore((s) => s.tourOffer);
  const seen = useUiStore((s) => s.tourSeen);
  const running = useTourStore((s) => s.open);
  const onProjects = useUiStore((s) => s.page === "projects");
  const due = offer && !seen && !running;
  const [up, setUp] = useState(false);
  const [hover, setHover] = useState(false);
  const [focusIn, setFocusIn] = useState(false);
  const [active, setActive] = useState(windowActive);
  const left = useRef(readDuration("--dur-tour-offer", 8000) * 1000);
  const boxRef = useRef<HTMLDivElement>(null);

  // Comes up a moment after it is due on the projects page; stays while due.
  useEffect(() => {
    if (!due) {
      setUp(false);
      return;
    }
    if (up || !onProjects) return;
    const t = setTimeout(() => setUp(true), readDuration("--dur-tour-offer-delay", 600) * 1000);
    return () => clearTimeout(t);
  }, [due, up, onProjects]);

  useEffect(() => {
    const update = () => setActive(windowActive());
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    document.addEventListener("visibilitychange", update);
    return () => {
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
      document.removeEventListener("visibilitychange", update);
    };
  }, []);

  const counting = up && active && !hover && !focusIn;
  useEffect(() => {
    if (!counting) return;
    const began = Date.now();
    const t = setTimeout(() => answerTourOffer(false), left.current);
    return () => {
      clearTimeout(t);
      left.current = Math.max(0, left.current - (Date.now() - began));
    };
  }, [counting]);

  // Escape answers no, unless something else took the key or a dialog is open.
  useEffect(() => {
    if (!up) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.querySelector('[role=dialog][aria-modal=true], [role=alertdialog]')) return;
      answerTourOffer(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [up]);

  if (!up) return null;
  const total = readDuration("--dur-tour-offer", 8000);
  return (
    <div
      ref={boxRef}
      role="status"
      aria-live="polite"
      aria-labelledby="tour-offer-title"
      className="ndx-floating ndx-floating--panel ndx-tour-offer reveal-pop"
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
      onFocus={() => setFocusIn(true)}
      onBlur={(e) => !boxRef.current?.contains(e.relatedTarget as Node | null) && setFocusIn(false)}
      data-testid="tour-offer"
    >
      <h2 id="tour-offer-title" className="nd-title text-ink">
        Want a quick tour?
      </h2>
      <p className="text-ink-muted">Seven quick stops to show where everything lives and how to use it.</p>
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => answerTourOffer(false)}>
          No thanks
        </button>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => answerTourOffer(true)}>
          Yes, show me
        </button>
      </div>
      <p className="text-label text-ink-faint">You can take it any time later from Help ▸ Take the Tour, or Settings ▸ General.</p>
      <div className="ndx-tour-offer__drain" style={{ animationDuration: `${total}s`, animationPlayState: counting ? "running" : "paused" }} aria-hidden="true" />
    </div>
  );
}
