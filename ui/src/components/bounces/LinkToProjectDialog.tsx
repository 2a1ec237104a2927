// Linking a bounce to a chosen project: the best matches first, then any
// project found by name.

import { useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshBounceViews } from "../../core/cache";
import { showError } from "../../core/errors";
import { useBounceCandidates, useProjects } from "../../core/queries";
import { useDebounced } from "../../core/useDebounced";
import { DEFAULT_FILTER, asFilterDto } from "../../pages/projects/store";
import { linkedText } from "../../pages/projects/bounceDrop";
import { Modal } from "../ui/Modal";
import { useBounceDialogs } from "./actions";
import { MatchReasons } from "./BounceRows";
import { SEARCH_TEXT_MAX } from "../../core/limits";

const choice = "flex w-full flex-col items-start rounded-sm px-2 py-1.5 text-left text-body hover:bg-raised focus-visible:bg-raised outline-none";

function Body({ bounceId, exclude, onPick }: { bounceId: number; exclude: number | null; onPick: (id: number, name: string) => void }) {
  const candidates = useBounceCandidates(bounceId);
  const [text, setText] = useState("");
  const typed = useDebounced(text.trim(), 150);
  const projects = useProjects(asFilterDto({ ...DEFAULT_FILTER, text: typed === "" ? null : typed }), "name", "asc", 50, 0);
  const best = (candidates.data ?? []).filter((c) => c.project_id !== exclude);
  const rows = (projects.data?.rows ?? []).filter((p) => p.id !== exclude);
  const search = useRef<HTMLInputElement>(null);
  return (
    <div className="flex min-h-0 flex-col gap-3">
      {best.length > 0 && (
        <section aria-label="Best matches">
          <h3 className="mb-1 text-[12px] font-medium text-ink-muted">Best matches</h3>
          <ul>
            {best.map((c) => (
              <li key={c.project_id}>
                <button type="button" className={choice} onClick={() => onPick(c.project_id, c.project_name)}>
                  <span className="text-ink">{c.project_name}</span>
                  <MatchReasons reasons={c.reasons} negatives />
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <input
        ref={search}
        autoFocus
        className="nd-input"
        maxLength={SEARCH_TEXT_MAX}
        aria-label="Find a project"
        placeholder="Find a project"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <section aria-label={best.length > 0 ? "All projects" : "Projects"} className="max-h-72 min-h-0 overflow-y-auto">
        {best.length > 0 && <h3 className="mb-1 text-[12px] font-medium text-ink-muted">All projects</h3>}
        {projects.isSuccess && rows.length === 0 ? (
          <p className="py-3 text-center text-body text-ink-muted">No project matches.</p>
        ) : (
          <ul>
            {rows.map((p) => (
              <li key={p.id}>
                <button type="button" className={choice} title={p.root_path} onClick={() => onPick(p.id, p.name)}>
                  <span className="text-ink">{p.name}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

/** The dialog for the bounce the dialog store names; mounted once by the frame. */
export function LinkToProjectDialog() {
  const qc = useQueryClient();
  const link = useBounceDialogs((s) => s.link);
  const close = useBounceDialogs((s) => s.closeLink);
  const pick = (projectId: number, name: string) => {
    if (!link) return;
    close();
    api
      .bounceLink(link.bounceId, projectId)
      .then(() => toast.success(linkedText(1, name)))
      .catch((e: unknown) => showError(e))
      .finally(() => void refreshBounceViews(qc));
  };
  return (
    <Modal open={link !== null} onDismiss={close} title="Link to a project" testId="link-bounce-dialog">
      {link && <Body key={link.bounceId} bounceId={link.bounceId} exclude={link.exclude} onPick={pick} />}
      <div className="flex justify-end">
        <button type="button" className="nd-btn nd-btn--sm" onClick={close}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
