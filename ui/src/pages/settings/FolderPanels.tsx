// The Folders tab's own panels: the folders bounces are exported to, with the
// offer to match what one already holds, and Serum's preset folders.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { FolderOpen, FolderPlus, X } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { PrivacySettingsButton } from "../../components/folders/FolderAccess";
import { Tooltip } from "../../components/ui/Tooltip";
import { api } from "../../core/api";
import { startBounceMatch } from "../../core/cache";
import type { BounceFolderDto, BounceMatchEvent, BounceMatchScopeDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useBounceFolders, useBounceMatchStatus, useSerumFolders } from "../../core/queries";
import { openDialog } from "../../core/shell";
import { runWrite } from "../../core/writes";
import { serumName, serumNotes, serumRefused, serumReveal, serumWhere } from "./libraryWords";
import { SettingsPanel } from "./parts";
import { REVEAL, WORDS } from "../../core/platform";

const reveal = (path: string) => void api.revealPath(path).catch((e: unknown) => showError(e));

export const MATCH_TOAST_POSITION = "top-center";

/** The end of a match pass as the settings panels tell it; "stopped" goes to `onStopped`. */
export function runMatchPass(qc: QueryClient, scope: BounceMatchScopeDto, onStopped: (byScan: boolean) => void = () => {}) {
  const onEvent = (e: BounceMatchEvent) => {
    // The panels' Match buttons sit at the right of the page, where the
    // toasts gather: the answer shows above the page instead of over them.
    if (e.type === "done")
      toast.success(`Matching is done. ${e.result.linked.toLocaleString()} linked, ${e.result.suggested.toLocaleString()} to confirm.`, { position: MATCH_TOAST_POSITION });
    else if (e.type === "stopped") onStopped(e.by_scan);
    else if (e.type === "failed") showError({ kind: "invalid", message: e.message });
  };
  return startBounceMatch(scope, onEvent, qc).catch((e: unknown) => showError(e));
}

/** Adding bounce folders (each path in turn), removing one, and the match offered for a new one. */
function useBounceFolderActions() {
  const qc = useQueryClient();
  const [offer, setOffer] = useState<string | null>(null);
  // Each path in turn: a refusal is shown and the next one is still added.
  const add = async (paths: string[]) => {
    for (const path of paths) {
      try {
        const r = await runWrite(qc, "bounceFolderAdd", path);
        if (r.offer_match) setOffer(path);
      } catch (e) {
        showError(e);
      }
    }
  };
  const choose = async () => {
    let paths: string[] | null;
    try {
      paths = await openDialog({ title: "Choose the folder you export bounces to", directory: true, multiple: true });
    } catch (e) {
      showError(e);
      return;
    }
    if (paths && paths.length > 0) await add(paths);
  };
  const remove = async (path: string) => {
    try {
      await runWrite(qc, "bounceFolderRemove", path);
    } catch (e) {
      showError(e);
    }
  };
  const matchOffered = (folder: string) => {
    setOffer(null);
    void runMatchPass(qc, { folder });
  };
  return { offer, setOffer, add, choose, remove, matchOffered };
}

function BounceFolderRow({ f, remove }: { f: BounceFolderDto; remove: (path: string) => Promise<void> }) {
  return (
    <li className="border-b border-hairline px-4 py-2.5 last:border-b-0">
      <div className="flex items-center gap-3">
        <Tooltip label={f.path}>
          <span className="min-w-0 flex-1 truncate text-ink">{f.path}</span>
        </Tooltip>
        {f.read_refused ? (
          <>
            <span className="nd-status nd-status--caution text-body text-caution">Can't be read</span>
            <PrivacySettingsButton />
          </>
        ) : (
          !f.on_disk && <span className="nd-status nd-status--caution text-body text-caution">Not connected</span>
        )}
        <Tooltip label={`${REVEAL}: ${f.path}`}>
          <button type="button" aria-label={`${REVEAL}: ${f.path}`} disabled={!f.on_disk} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={() => reveal(f.path)}>
            <FolderOpen aria-hidden="true" />
          </button>
        </Tooltip>
        <Tooltip label="Remove folder">
          <button type="button" aria-label={`Remove ${f.path}`} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={() => void remove(f.path)}>
            <X aria-hidden="true" />
          </button>
        </Tooltip>
      </div>
      {f.read_refused && <p className="mt-1 text-ink-muted">{WORDS.system} is not letting Quorvelle read this folder.</p>}
    </li>
  );
}

function MatchOffer({ dismiss, match }: { dismiss: () => void; match: () => void }) {
  return (
    <div className="flex flex-wrap items-center gap-3" data-testid="match-offer">
      <p className="min-w-0 flex-1 text-ink">Match the bounces already in this folder?</p>
      <button type="button" className="nd-btn nd-btn--sm" onClick={dismiss}>
        Not now
      </button>
      <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={match}>
        Match
      </button>
    </div>
  );
}

export function BounceFoldersPanel() {
  const folders = useBounceFolders();
  const match = useBounceMatchStatus();
  const { offer, setOffer, add, choose, remove, matchOffered } = useBounceFolderActions();
  const list = folders.data ?? [];
  const exportFolder = match.data?.live_export_folder ?? null;

  return (
    <SettingsPanel
      title="Bounce folders"
      headingId="bounce-folders-h"
      actions={
        <button type="button" className="nd-btn" onClick={() => void choose()}>
          <FolderPlus aria-hidden="true" />
          Add folder
        </button>
      }
    >
      {list.length === 0 ? (
        <p className="text-ink-muted">No folders yet.</p>
      ) : (
        <ul className="-mx-4 border-y border-hairline">
          {list.map((f) => (
            <BounceFolderRow key={f.path} f={f} remove={remove} />
          ))}
        </ul>
      )}
      {exportFolder && (
        <div className="flex flex-wrap items-center gap-3">
          <p className="min-w-0 flex-1 break-all text-ink-muted">Live last exported to "{exportFolder}".</p>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void add([exportFolder])}>
            Add as a bounce folder
          </button>
        </div>
      )}
      {offer && <MatchOffer dismiss={() => setOffer(null)} match={() => matchOffered(offer)} />}
      <p className="text-ink-muted">Your project folders are watched too. Add the folder you export to.</p>
    </SettingsPanel>
  );
}

export function SerumFoldersPanel() {
  const status = useSerumFolders();
  const s = status.data;
  return (
    <SettingsPanel title="Serum preset folders" headingId="serum-folders-h">
      {status.isError && !s && <p className="text-ink-muted">{errorSentence(status.error).sentence}</p>}
      {s && (
        <>
          {s.folders.length === 0 ? (
            <p className="text-ink-muted">Serum’s preset folders were not found on this {WORDS.computer}.</p>
          ) : (
            <ul className="flex flex-col gap-3">
              {s.folders.map((f) => (
                <li key={`${f.serum} ${f.path}`} className="flex items-center gap-3">
                  <div className="min-w-0 flex-1">
                    <p className="text-ink">{serumName(f)}</p>
                    <Tooltip label={f.path}>
                      <p className="truncate text-ink-muted">{f.path}</p>
                    </Tooltip>
                    <p className="text-label text-ink-muted">{serumWhere(f)}</p>
                  </div>
                  <Tooltip label={serumReveal(f)}>
                    <button type="button" aria-label={serumReveal(f)} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={() => reveal(f.path)}>
                      <FolderOpen aria-hidden="true" />
                    </button>
                  </Tooltip>
                </li>
              ))}
            </ul>
          )}
          {serumNotes(s).map((line) => (
            <p key={line} className="text-ink-muted">
              {line}
            </p>
          ))}
          {serumRefused(s) && (
            <div>
              <PrivacySettingsButton />
            </div>
          )}
        </>
      )}
    </SettingsPanel>
  );
}
