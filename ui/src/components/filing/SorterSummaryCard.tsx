// What the sound sorter sorts into, how much it has heard, the way to the
// review walk, and forgetting the corrections it was taught.

import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { showError } from "../../core/errors";
import { useSorterSummary } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { useUiStore } from "../../state/ui";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { ProgressMeter } from "../ui/ProgressMeter";
import { ReasonButton } from "../ui/ReasonButton";
import { familyNames, REVIEW_TITLE, resetQuestion } from "./words";

const Num = ({ n }: { n: number }) => <span className="num">{n.toLocaleString()}</span>;

/** `progress` changes whenever analysis moves on, so the summary is asked again. */
export function SorterSummaryCard({ progress }: { progress: string }) {
  const qc = useQueryClient();
  const summary = useSorterSummary(progress);
  const [asking, setAsking] = useState(false);
  const [resetting, setResetting] = useState(false);
  const s = summary.data;
  if (!s) return null;

  const reset = async () => {
    setResetting(true);
    try {
      await runWrite(qc, "sorterResetExamples");
      toast.success("The sound sorter forgot your corrections.");
    } catch (e) {
      showError(e);
    } finally {
      setResetting(false);
      setAsking(false);
    }
  };

  const sounds = s.can_hear === 1 ? "sound" : "sounds";
  const noReview = s.to_review === 0 ? "Nothing to review" : null;
  const noReset = s.taught === 0 ? "Nothing to reset" : null;
  return (
    <div className="flex flex-col gap-3 rounded-md border border-hairline p-3" data-testid="sorter-summary">
      <p className="text-ink">Sorting into {familyNames(s.families)}, learning from your corrections.</p>
      {s.heard < s.can_hear ? (
        <div className="flex items-center gap-3">
          <span className="text-ink-muted">
            Heard <Num n={s.heard} /> of <Num n={s.can_hear} /> {sounds}
          </span>
          <ProgressMeter label="Hearing progress" value={s.heard} max={s.can_hear} />
        </div>
      ) : (
        <p className="text-ink-muted">
          Heard all <Num n={s.can_hear} /> {sounds}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <ReasonButton className="nd-btn nd-btn--sm gap-2" reason={noReview} onClick={() => useUiStore.getState().setPage("review")}>
          {REVIEW_TITLE}
          <span className="nd-count num">{s.to_review.toLocaleString()}</span>
        </ReasonButton>
        <ReasonButton reason={noReset} onClick={() => setAsking(true)}>
          Reset corrections…
        </ReasonButton>
      </div>
      {s.taught > 0 && (
        <p className="text-label text-ink-muted">
          Taught with <Num n={s.taught} /> of your corrections.
        </p>
      )}
      <ConfirmDialog
        open={asking}
        title="Make the sound sorter forget your corrections?"
        text={resetQuestion(s.taught)}
        confirm="Reset corrections"
        busy={resetting}
        onCancel={() => setAsking(false)}
        onConfirm={() => void reset()}
      />
    </div>
  );
}
