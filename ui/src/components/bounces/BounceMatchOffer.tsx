// The floating offer, once, to match the bounces made before Quorvelle was
// watching. It waits for the tour's own offer and for the tour itself.

import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { api } from "../../core/api";
import { startBounceMatch } from "../../core/cache";
import { showError } from "../../core/errors";
import { useBounceMatchStatus } from "../../core/queries";
import { useFirstRunStore } from "../../state/scan";
import { useTourStore } from "../../state/tour";
import { useUiStore } from "../../state/ui";
import { readDuration } from "../../theme/tokens";
import { useOfferCountdown } from "../ui/useOfferCountdown";

/** Whether the offer may come up now. */
export function matchOfferDue(s: { onProjects: boolean; offerDue: boolean; tourOfferPending: boolean; tourOpen: boolean }): boolean {
  return s.onProjects && s.offerDue && !s.tourOfferPending && !s.tourOpen;
}

// Shown once per run, even when the page that holds it comes and goes.
const offered = { done: false };
export const resetMatchOfferForTests = () => void (offered.done = false);

export function BounceMatchOffer() {
  const qc = useQueryClient();
  const status = useBounceMatchStatus();
  const onProjects = useUiStore((s) => s.page === "projects");
  const tourOffer = useFirstRunStore((s) => s.tourOffer);
  const tourSeen = useUiStore((s) => s.tourSeen);
  const tourOfferPending = tourOffer && !tourSeen;
  const tourOpen = useTourStore((s) => s.open);
  const due = matchOfferDue({ onProjects, offerDue: status.data?.offer_due === true, tourOfferPending, tourOpen });
  const [phase, setPhase] = useState<"waiting" | "up" | "done">(() => (offered.done ? "done" : "waiting"));
  const [include, setInclude] = useState(true);
  const folder = status.data?.live_export_folder ?? null;

  useEffect(() => {
    if (!due || phase !== "waiting") return;
    const t = setTimeout(() => {
      offered.done = true;
      setPhase("up");
      api.bounceMatchOfferSeen().catch(() => {});
    }, readDuration("--dur-tour-offer-delay", 600) * 1000);
    return () => clearTimeout(t);
  }, [due, phase]);

  const up = phase === "up";
  const close = () => setPhase("done");
  const { counting, total, boxProps } = useOfferCountdown(up, close);

  const match = async () => {
    close();
    try {
      if (folder && include) await api.bounceFolderAdd(folder);
      await startBounceMatch("all", () => {}, qc);
    } catch (e) {
      showError(e);
    }
  };

  if (!up) return null;
  return (
    <div {...boxProps} role="status" aria-live="polite" aria-labelledby="match-offer-title" className="ndx-floating ndx-floating--panel ndx-tour-offer reveal-pop" data-testid="match-offer">
      <h2 id="match-offer-title" className="nd-title text-ink">
        Match your old bounces?
      </h2>
      <p className="text-ink-muted">Quorvelle can look for bounces you made before it was watching and file them under their projects. Nothing is moved or changed.</p>
      {folder && (
        <label className="flex items-start gap-2 text-body text-ink">
          <input type="checkbox" className="mt-0.5" checked={include} onChange={(e) => setInclude(e.target.checked)} />
          <span className="min-w-0 break-words">
            Include "{folder}", where Live last exported
          </span>
        </label>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={close}>
          Not now
        </button>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => void match()}>
          Match
        </button>
      </div>
      <p className="text-label text-ink-faint">You can match them any time later in Settings ▸ Library ▸ Bounces.</p>
      <div className="ndx-tour-offer__drain" style={{ animationDuration: `${total}s`, animationPlayState: counting ? "running" : "paused" }} aria-hidden="true" />
    </div>
  );
}
