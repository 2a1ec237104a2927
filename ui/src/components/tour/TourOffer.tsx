// The small offer of the tour after the first-run flow. It answers itself
// with no after its time, counted only while the window has the focus and
// the pointer and the keyboard focus are elsewhere.

import { tourWay } from "../../core/platform";
import { useEffect, useState } from "react";
import { useOfferCountdown } from "../ui/useOfferCountdown";
import { useFirstRunStore } from "../../state/scan";
import { useTourStore } from "../../state/tour";
import { useUiStore } from "../../state/ui";
import { readDuration } from "../../theme/tokens";

export function answerTourOffer(yes: boolean) {
  useUiStore.getState().markTourSeen();
  useFirstRunStore.getState().clearTourOffer();
  if (yes) useTourStore.getState().start();
}

export function TourOffer() {
  const offer = useFirstRunStore((s) => s.tourOffer);
  const seen = useUiStore((s) => s.tourSeen);
  const running = useTourStore((s) => s.open);
  const onProjects = useUiStore((s) => s.page === "projects");
  const due = offer && !seen && !running;
  const [up, setUp] = useState(false);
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

  const { counting, total, boxProps } = useOfferCountdown(up, () => answerTourOffer(false));

  if (!up) return null;
  return (
    <div
      {...boxProps}
      role="status"
      aria-live="polite"
      aria-labelledby="tour-offer-title"
      className="ndx-floating ndx-floating--panel ndx-tour-offer reveal-pop"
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
      <p className="text-label text-ink-faint">You can take it any time later from {tourWay()}.</p>
      <div className="ndx-tour-offer__drain" style={{ animationDuration: `${total}s`, animationPlayState: counting ? "running" : "paused" }} aria-hidden="true" />
    </div>
  );
}
