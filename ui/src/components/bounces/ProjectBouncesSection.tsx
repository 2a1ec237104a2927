// The bounces of one project, first in its inspector: suggestions to answer,
// then its bounces grouped by export session, newest session open.

import { ChevronRight, Link2 } from "lucide-react";
import { useState } from "react";
import type { BounceDto } from "../../core/dto";
import { errorSentence } from "../../core/errors";
import { useProjectBounces } from "../../core/queries";
import { useBounceDialogs, useLinkBounceFiles, useSuggestionAnswers } from "./actions";
import { BounceRow, SuggestionRow } from "./BounceRows";
import { groupBySession, isReachable, olderText, stemsText } from "./text";

export const NO_BOUNCES = "No bounces yet. Export from Live with this set open and it shows up here.";

function Disclosure({ open, onToggle, children }: { open: boolean; onToggle: () => void; children: React.ReactNode }) {
  return (
    <button type="button" className="flex min-w-0 items-center gap-1 text-left text-ink hover:underline" aria-expanded={open} onClick={onToggle}>
      <ChevronRight className={`size-3.5 shrink-0 transition-transform ${open ? "rotate-90" : ""}`} aria-hidden="true" />
      <span className="truncate">{children}</span>
    </button>
  );
}

function Group({ files, projectId, projectName }: { files: BounceDto[]; projectId: number; projectName: string }) {
  const [open, setOpen] = useState(false);
  const first = files[0]!;
  if (files.length === 1) return <BounceRow bounce={first} projectId={projectId} projectName={projectName} />;
  return (
    <>
      <BounceRow
        bounce={first}
        projectId={projectId}
        projectName={projectName}
        scrubFor={files.filter(isReachable)}
        name={
          <Disclosure open={open} onToggle={() => setOpen(!open)}>
            {stemsText(files.length)}
          </Disclosure>
        }
      />
      {open && files.map((b) => <BounceRow key={b.id} bounce={b} projectId={projectId} projectName={projectName} nested />)}
    </>
  );
}

export function ProjectBouncesSection({ projectId, projectName }: { projectId: number; projectName: string }) {
  const q = useProjectBounces(projectId);
  const answers = useSuggestionAnswers();
  const openTray = useBounceDialogs((s) => s.openTray);
  const link = useLinkBounceFiles(projectId, projectName);
  const [olderOpen, setOlderOpen] = useState(false);
  const d = q.data;
  const groups = d ? groupBySession(d.bounces) : [];
  const older = groups.slice(1);
  const olderCount = older.reduce((n, g) => n + g.length, 0);
  return (
    <section className="mt-7" aria-label="Bounces" data-testid="project-bounces">
      <div className="mb-1.5 flex h-7 items-center gap-2 text-[12px] text-ink-muted">
        <h3 className="font-medium">Bounces</h3>
        {d?.needs_rebounce && (
          <span className="nd-status nd-status--caution text-caution" title="The set was saved after its newest bounce.">
            Re-bounce
          </span>
        )}
      </div>
      {q.isPending ? (
        <div className="flex flex-col gap-2 py-1" aria-busy="true" aria-label="Loading bounces">
          {["72%", "58%"].map((w) => (
            <div key={w} className="h-4 animate-pulse rounded-sm bg-raised" style={{ width: w }} />
          ))}
        </div>
      ) : q.isError && !d ? (
        <p className="py-2 text-body text-loss" role="alert">
          Couldn't load the bounces. {errorSentence(q.error).sentence}
        </p>
      ) : d ? (
        <>
          {d.suggested.length > 0 && (
            <div className="mb-2">
              <div className="flex items-center gap-2 text-[12px] text-ink-muted">
                <span className="nd-status nd-status--progress">Suggested</span>
                <span className="nd-count tabular-nums">{(d.suggested.length + d.suggested_more).toLocaleString()}</span>
              </div>
              <ul className="flex flex-col">
                {d.suggested.map((s) => (
                  <SuggestionRow key={`${s.bounce.id}-${s.project_id}`} suggestion={s} variant="project" answers={answers} />
                ))}
              </ul>
              {d.suggested_more > 0 && (
                <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs mt-1" onClick={() => openTray(projectId)}>
                  {d.suggested_more.toLocaleString()} more suggested
                </button>
              )}
            </div>
          )}
          {groups.length === 0 && d.suggested.length === 0 && <p className="py-2 text-body text-ink-muted">{NO_BOUNCES}</p>}
          {groups.length > 0 && (
            <ul className="flex flex-col">
              <Group files={groups[0]!} projectId={projectId} projectName={projectName} />
            </ul>
          )}
          {older.length > 0 && (
            <div className="pt-1.5 text-body">
              <Disclosure open={olderOpen} onToggle={() => setOlderOpen(!olderOpen)}>
                {olderText(olderCount)}
              </Disclosure>
              {olderOpen && (
                <ul className="flex flex-col">
                  {older.map((g) => (
                    <Group key={g[0]!.id} files={g} projectId={projectId} projectName={projectName} />
                  ))}
                </ul>
              )}
            </div>
          )}
        </>
      ) : null}
      <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs mt-2" onClick={() => void link()}>
        <Link2 aria-hidden="true" />
        Link a bounce…
      </button>
    </section>
  );
}
