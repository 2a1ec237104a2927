// Copies the most used Serum presets into a folder of our own inside Serum's
// presets, after showing what the copy would do.

import { Dialog } from "@base-ui/react/dialog";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { create } from "zustand";
import { api } from "../../core/api";
import type { SerumCopyPlanDto, SerumCopyReportDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useSerumCopyPlan } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { Segmented } from "../../components/list/Toolbar";
import { usePortalHost } from "../../components/ui/portalHost";
import { chosenCount, copyButtonText, planCounts, reportLines, rescanHint, SERUM_COUNTS } from "./model";
import { REVEAL, WORDS } from "../../core/platform";

export const SERUM_TITLE = "Copy your most used presets to Serum";
export const SERUM_NOT_FOUND = `Serum’s preset folder was not found on this ${WORDS.computer}. Quorvelle looks where Serum’s own settings say, then in Xfer’s default folder.`;

export const useSerumCopyDialog = create<{ isOpen: boolean; open: () => void; close: () => void }>()((set) => ({
  isOpen: false,
  open: () => set({ isOpen: true }),
  close: () => set({ isOpen: false }),
}));

export function SerumCopyDialog() {
  const isOpen = useSerumCopyDialog((s) => s.isOpen);
  const close = useSerumCopyDialog((s) => s.close);
  const host = usePortalHost();
  return (
    <Dialog.Root open={isOpen} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal container={host}>
        <Dialog.Backdrop className="ndx-scrim pointer-events-auto fixed inset-0 z-40" />
        <Dialog.Popup className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[520px] max-w-[92vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto p-5 text-body">
          <Dialog.Title className="nd-title text-ink">{SERUM_TITLE}</Dialog.Title>
          {isOpen && <SerumCopyBody onClose={close} />}
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SerumCopyBody({ onClose }: { onClose: () => void }) {
  const qc = useQueryClient();
  const [pick, setPick] = useState<string | null>(null);
  const [byTag, setByTag] = useState<boolean | null>(null);
  const [keep, setKeep] = useState<boolean | null>(null);
  const [copying, setCopying] = useState(false);
  const [report, setReport] = useState<SerumCopyReportDto | null>(null);
  const plan = useSerumCopyPlan(pick);

  if (report) return <Report report={report} serum={plan.data?.serum ?? null} onClose={onClose} />;
  const p = plan.data;
  const copy = async (pl: SerumCopyPlanDto) => {
    setCopying(true);
    try {
      const r = await runWrite(qc, "serumCopy", { count: pl.count, by_tag: pl.by_tag_allowed && (byTag ?? pl.options.by_tag), keep_up_to_date: keep ?? pl.options.keep_up_to_date ?? true });
      setReport(r);
    } catch (e) {
      showError(e);
    } finally {
      setCopying(false);
    }
  };
  let body;
  if (plan.isFetching && !p) {
    body = (
      <div role="status" aria-label={SERUM_TITLE} className="flex flex-col gap-2">
        <div className="h-3 w-3/4 animate-pulse rounded-sm bg-raised" />
        <div className="h-3 w-1/2 animate-pulse rounded-sm bg-raised" />
      </div>
    );
  } else if (plan.isError || !p) {
    body = <p className="text-loss-text">{errorSentence(plan.error).sentence}</p>;
  } else if (!p.found) {
    body = <p className="text-ink-muted">{p.refused ?? SERUM_NOT_FOUND}</p>;
  } else {
    const sortAllowed = p.by_tag_allowed;
    body = (
      <div className="flex flex-col gap-3">
        <div className="flex items-center gap-3">
          <span className="nd-label">How many</span>
          <Segmented label="How many" value={chosenCount(pick, p)} onChange={setPick} options={SERUM_COUNTS} />
          <span className="text-ink-muted">most used, by projects</span>
        </div>
        <ul className="flex flex-col gap-1" aria-label="What will be copied">
          {planCounts(p).map((c) => (
            <li key={c.label} className={`flex justify-between ${c.caution ? "text-caution" : "text-ink"}`}>
              <span>{c.label}</span>
              <span className="tabular-nums">{c.n.toLocaleString()}</span>
            </li>
          ))}
        </ul>
        <div>
          <span className="nd-label">Where</span>
          <p className="text-ink">{p.folder_parts.join(" ▸ ")}</p>
          <p className="text-[12px] text-ink-muted">
            {sortAllowed ? "Any Serum 1 presets go in too — Serum 2 opens them." : "Serum 1 doesn’t see folders inside folders, so these all go in one folder, without tag folders."}
          </p>
        </div>
        <label className="flex items-start gap-2">
          <input type="checkbox" disabled={!sortAllowed} checked={sortAllowed && (byTag ?? p.options.by_tag)} onChange={(e) => setByTag(e.target.checked)} />
          <span>
            Sort into folders by tag
            <span className="block text-[12px] text-ink-muted">Serum’s folder list will show Bass, Lead, Pad…</span>
          </span>
        </label>
        <label className="flex items-start gap-2">
          <input type="checkbox" checked={keep ?? p.options.keep_up_to_date ?? true} onChange={(e) => setKeep(e.target.checked)} />
          <span>
            Keep the folder up to date
            <span className="block text-[12px] text-ink-muted">Updated after each scan. Quorvelle only ever removes copies it made that you haven’t changed.</span>
          </span>
        </label>
        <p className="text-[12px] text-ink-muted">Each copy is the preset file as it was saved — not the changes you made to it in a set.</p>
      </div>
    );
  }
  const n = p && p.found ? p.serum1 + p.serum2 : 0;
  return (
    <>
      <p className="text-ink-muted">Quorvelle copies the files into a folder of its own inside Serum’s presets. The originals stay where they are.</p>
      {body}
      <div className="flex items-center justify-end gap-2">
        {p?.found && <span className="mr-auto text-[12px] text-ink-muted">{rescanHint(p.serum)}</span>}
        <Dialog.Close className="nd-btn nd-btn--sm">Cancel</Dialog.Close>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" disabled={!p?.found || n === 0 || copying} onClick={() => p && void copy(p)}>
          {copying ? "Copying…" : p?.found ? copyButtonText(p) : "Copy to Serum"}
        </button>
      </div>
    </>
  );
}

function Report({ report, serum, onClose }: { report: SerumCopyReportDto; serum: string | null; onClose: () => void }) {
  return (
    <div className="flex flex-col gap-3" role="status">
      {reportLines(report).map((l) => (
        <p key={l} className="text-ink">
          {l}
        </p>
      ))}
      {report.failed.length > 0 && (
        <div>
          <span className="nd-label">Not copied</span>
          <ul className="text-[12px] text-ink-muted">
            {report.failed.map((f) => (
              <li key={f.name}>
                {f.name} — {f.reason}
              </li>
            ))}
          </ul>
        </div>
      )}
      <p className="text-[12px] text-ink-muted">{rescanHint(serum)}</p>
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => void api.revealPath(report.folder).catch((e: unknown) => showError(e))}>
          {REVEAL}
        </button>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={onClose}>
          Done
        </button>
      </div>
    </div>
  );
}
