import { useId, useRef, useState, type RefObject } from "react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { api } from "../../core/api";
import { copyText, errorText, showError, useBugReportStore } from "../../core/errors";
import { WORDS } from "../../core/platform";
import { queryKeys } from "../../core/queryKeys";
import { useDebounced } from "../../core/useDebounced";
import { Modal } from "../ui/Modal";

export const REPORT_MAX = 4000;
export const PREVIEW_SETTLE_MS = 150;

/** What goes to the core: the typed words, with the last error's details when asked for, cut to 4000 characters. */
export function reportText(typed: string, lastError: string | null, includeError: boolean): string {
  const text = lastError !== null && includeError ? `${typed.trimEnd()}\n\nLast error: ${lastError}` : typed;
  return text.slice(0, REPORT_MAX);
}

export function BugReportDialog() {
  const open = useBugReportStore((s) => s.reportOpen);
  const close = useBugReportStore((s) => s.closeReport);
  return (
    <Modal open={open} onDismiss={close} title="Report a bug" maxWidth="35rem" testId="bug-report">
      {open && <ReportForm close={close} />}
    </Modal>
  );
}

/** The report as it would go, asked for once the text and the diagnostics choice have settled. */
function useReportPreview(text: string, diagnostics: boolean) {
  // Both must stay unchanged for a moment before the preview asks for them.
  const settled = { text: useDebounced(text, PREVIEW_SETTLE_MS), diagnostics: useDebounced(diagnostics, PREVIEW_SETTLE_MS) };
  const preview = useQuery({
    queryKey: queryKeys.bugReport(settled.text, settled.diagnostics),
    queryFn: () => api.bugReport(settled.text, settled.diagnostics),
    placeholderData: keepPreviousData,
    staleTime: Infinity,
    retry: false,
  });

  let shown: string;
  if (preview.data !== undefined) shown = preview.data;
  else if (preview.isError) shown = errorText(preview.error);
  else shown = "…";
  return { preview, shown };
}

/** Copying the report, and mailing it with the full text on the clipboard. */
function useReportActions(text: string, diagnostics: boolean) {
  const [sending, setSending] = useState(false);
  const copyReport = async () => {
    try {
      await copyText(await api.bugReport(text, diagnostics));
      toast.success("Report copied");
    } catch (e) {
      showError(e);
    }
  };
  const sendMail = async () => {
    setSending(true);
    try {
      await copyText(await api.bugReport(text, diagnostics));
      await api.bugReportMail(text, diagnostics);
      toast.success("Your mail app is opening. The full report is on your clipboard.");
    } catch (e) {
      showError(e);
    } finally {
      setSending(false);
    }
  };
  return { sending, copyReport, sendMail };
}

function ReportField({ fieldId, hintId, areaRef, typed, setTyped }: { fieldId: string; hintId: string; areaRef: RefObject<HTMLTextAreaElement | null>; typed: string; setTyped: (t: string) => void }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={fieldId} className="nd-label text-ink">
        What happened?
      </label>
      <textarea
        id={fieldId}
        ref={areaRef}
        className="ndx-textarea w-full resize-y"
        rows={4}
        maxLength={REPORT_MAX}
        style={{ minHeight: "calc(var(--spacing) * 24)", maxHeight: "calc(var(--spacing) * 48)" }}
        value={typed}
        aria-describedby={hintId}
        onChange={(e) => setTyped(e.target.value)}
        autoFocus
      />
      <p id={hintId} className="text-label text-ink-faint">
        What you did, what you expected, what happened instead.
      </p>
    </div>
  );
}

function ReportPreview({ previewId, busy, placeholder, shown }: { previewId: string; busy: boolean; placeholder: boolean; shown: string }) {
  return (
    <section aria-labelledby={previewId} className="flex flex-col gap-2">
      <h3 id={previewId} className="nd-label text-ink">
        What will be sent
      </h3>
      <pre
        tabIndex={0}
        aria-labelledby={previewId}
        aria-busy={busy}
        data-testid="report-preview"
        className="ndx-well ndx-well--block overflow-auto font-mono text-label break-words whitespace-pre-wrap"
        style={{ minHeight: "calc(var(--spacing) * 20)", maxHeight: "calc(var(--spacing) * 56)", opacity: placeholder ? 0.6 : 1 }}
      >
        {shown}
      </pre>
    </section>
  );
}

function ReportButtons({ close, canSend, copyReport, sendMail }: { close: () => void; canSend: boolean; copyReport: () => Promise<void>; sendMail: () => Promise<void> }) {
  const revealLogs = () => void api.revealLogFolder().catch(showError);
  return (
    <div className="flex items-center gap-2">
      <button type="button" className="nd-btn nd-btn--sm" onClick={close}>
        Cancel
      </button>
      <span className="flex-1" />
      <button type="button" className="nd-btn nd-btn--sm" onClick={revealLogs}>
        {WORDS.revealVerb} log folder
      </button>
      <button type="button" className="nd-btn nd-btn--sm" onClick={() => void copyReport()}>
        Copy report
      </button>
      <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" disabled={!canSend} onClick={() => void sendMail()}>
        Send by email
      </button>
    </div>
  );
}

function ReportForm({ close }: { close: () => void }) {
  const prefill = useBugReportStore((s) => s.prefill);
  const lastError = useBugReportStore((s) => s.lastError);
  const [typed, setTyped] = useState(prefill ?? "");
  const [diagnostics, setDiagnostics] = useState(true);
  const [includeError, setIncludeError] = useState(true);
  const fieldId = useId();
  const hintId = useId();
  const previewId = useId();
  const areaRef = useRef<HTMLTextAreaElement>(null);

  const text = reportText(typed, lastError, includeError);
  const { preview, shown } = useReportPreview(text, diagnostics);
  const { sending, copyReport, sendMail } = useReportActions(text, diagnostics);

  return (
    <>
      <p className="text-ink-muted">Tell us what went wrong. You see everything before it goes.</p>
      <ReportField fieldId={fieldId} hintId={hintId} areaRef={areaRef} typed={typed} setTyped={setTyped} />
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={diagnostics} onChange={(e) => setDiagnostics(e.target.checked)} />
        Include diagnostics
      </label>
      {lastError !== null && (
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={includeError} onChange={(e) => setIncludeError(e.target.checked)} />
          Include the last error's details
        </label>
      )}
      <ReportPreview previewId={previewId} busy={preview.isFetching} placeholder={preview.isPlaceholderData} shown={shown} />
      <p className="text-label text-ink-faint">
        Your mail app opens with the report started. Paste the rest from your clipboard. Nothing is sent until you press Send there. For the whole log,
        drag its files from the log folder into the email.
      </p>
      <ReportButtons close={close} canSend={typed.trim() !== "" && !sending} copyReport={copyReport} sendMail={sendMail} />
    </>
  );
}
