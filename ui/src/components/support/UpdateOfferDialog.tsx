import { useRef } from "react";
import { AlertTriangle, Loader2 } from "lucide-react";
import { formatSize } from "../../core/format";
import { downloadPercent, installUpdate, isBusy, UPDATE_FAILURE_WORDS, useUpdateStore } from "../../state/updates";
import { Modal } from "../ui/Modal";

function Bar({ percent }: { percent: number }) {
  return (
    <div
      role="progressbar"
      aria-label="Download progress"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className="nd-meter ndx-meter--live flex-1"
      style={{ ["--nd-value" as string]: `${percent}%`, width: "auto" }}
    />
  );
}

export function UpdateOfferDialog() {
  const s = useUpdateStore();
  const primary = useRef<HTMLButtonElement>(null);
  const found = s.found;
  const busy = isBusy(s.phase);
  const v = s.installing ?? found?.version ?? "";
  const percent = downloadPercent(s.progress);

  let title: string;
  let body;
  if (s.phase === "found") {
    title = `Quorvelle ${found?.version ?? ""} is ready`;
    body = (
      <>
        <p className="text-ink-muted">You have {found?.current}. Quorvelle restarts when the update is in.</p>
        {found?.notes && (
          <section aria-labelledby="update-notes-h" className="flex flex-col gap-2">
            <h3 id="update-notes-h" className="nd-label">
              What's new
            </h3>
            <div className="ndx-well ndx-well--block overflow-auto whitespace-pre-wrap" style={{ maxHeight: "calc(var(--spacing) * 48)" }} tabIndex={0}>
              {found.notes}
            </div>
          </section>
        )}
      </>
    );
  } else if (s.phase === "downloading") {
    title = `Downloading Quorvelle ${v}…`;
    body = (
      <>
        <p className="text-ink-muted">Keep Quorvelle open. It restarts on its own when the update is in.</p>
        <div className="flex items-center gap-3">
          <Bar percent={percent ?? 0} />
          <span className="num text-label text-ink-muted">{percent !== null ? `${percent}%` : formatSize(s.progress?.done ?? 0)}</span>
        </div>
      </>
    );
  } else if (s.phase === "installing" || s.phase === "relaunching") {
    title = s.phase === "installing" ? `Installing Quorvelle ${v}…` : "Restarting Quorvelle…";
    body = (
      <>
        <p className="text-ink-muted">
          {s.phase === "installing" ? "The download passed its safety check. Putting the new version in place." : "Quorvelle reopens in a moment."}
        </p>
        <div className="flex items-center gap-3" role="status">
          <Loader2 className="spin size-4 shrink-0" aria-hidden="true" />
          <Bar percent={100} />
        </div>
      </>
    );
  } else {
    title = "The update didn't finish";
    body = (
      <p className="flex items-start gap-2 text-loss-text">
        <AlertTriangle className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
        <span>{s.failure ? UPDATE_FAILURE_WORDS[s.failure] : s.message}</span>
      </p>
    );
  }

  return (
    <Modal
      open={s.open && found !== null}
      onDismiss={() => !busy && s.later()}
      blockOutside={busy}
      title={title}
      initialFocus={primary}
      testId="update-offer"
    >
      {body}
      {(s.phase === "found" || s.phase === "failed") && (
        <div className="flex justify-end gap-2">
          <button type="button" className="nd-btn nd-btn--sm" onClick={s.later}>
            Later
          </button>
          <button ref={primary} type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => void installUpdate()}>
            {s.phase === "found" ? "Update now" : "Try again"}
          </button>
        </div>
      )}
    </Modal>
  );
}
