// The guide to adding the folder chains go into to Live's browser, once.

import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import type { CatalogueGuideAnswerDto } from "../../core/dto";
import { copyText, showError } from "../../core/errors";
import { shortenPath } from "../../core/format";
import { useCatalogueSettings, useCatalogueTarget } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { Modal } from "../../components/ui/Modal";
import { keyLabel, WORDS } from "../../core/platform";
import { FolderMissing } from "./ChainView";
import { destinationName, inLiveLine } from "./model";
import { Badge } from "./parts";
import { useCollectionsStore } from "./store";
import { REVEAL } from "../../core/platform";

function Sketch({ lines }: { lines: string[] }) {
  return (
    <div className="flex w-40 shrink-0 flex-col gap-0.5 rounded-md border border-hairline bg-raised p-2 text-label text-ink-muted" aria-hidden="true">
      {lines.map((l) => (
        <span key={l} className="truncate">
          {l}
        </span>
      ))}
    </div>
  );
}

export function LiveFolderGuide() {
  const qc = useQueryClient();
  const guide = useCollectionsStore((s) => s.guide);
  const close = useCollectionsStore((s) => s.closeGuide);
  const target = useCatalogueTarget(guide.open);
  const settings = useCatalogueSettings(guide.open);
  const t = target.data;
  const made = useRef(false);
  const chosen = t?.install_to === "folder";
  const name = chosen ? destinationName("folder", t?.folder) : "Quorvelle Collections";
  const path = t?.folder ?? "";

  useEffect(() => {
    if (!guide.open || !t || made.current) return;
    if (t.install_to === "collections" && !t.exists && !t.missing) {
      made.current = true;
      void api
        .catalogueMakeFolder()
        .then((r) => qc.setQueryData(queryKeys.catalogueTarget, r))
        .catch((e: unknown) => showError(e));
    }
  }, [guide.open, t, qc]);

  const answer = (a: CatalogueGuideAnswerDto) => {
    close();
    void api
      .catalogueGuideAnswer(a)
      .catch((e: unknown) => showError(e))
      .finally(() => {
        void qc.invalidateQueries({ queryKey: queryKeys.catalogueTarget });
        void qc.invalidateQueries({ queryKey: queryKeys.catalogueItems });
      });
  };
  const dismiss = () => (t?.guide === "done" ? close() : answer("later"));
  const listed = t?.in_live.state === "listed" ? inLiveLine(t.in_live.crumbs)?.replace(/^In Live: /, "") : null;

  return (
    <Modal open={guide.open} onDismiss={dismiss} title={`One more step to show ${name} in Live`} maxWidth="46rem" testId="live-folder-guide">
      <p className="text-body text-ink">
        {guide.chain ? `${guide.chain} is in your ${name} folder. ` : ""}Add that folder to Live's browser once, and every chain you add after this shows up there by itself.
      </p>
      {t?.missing && <FolderMissing target={t} settings={settings.data} />}
      {listed && <Badge tone="gain">Live already shows it under {listed}</Badge>}
      <ol className="flex flex-col gap-3">
        <li className="flex gap-3">
          <Sketch lines={[`Collections  ${keyLabel("alt+mod+B")}`, "Library", "Places", "simplified"]} />
          <div className="text-body">
            <p className="text-ink">1. Open Live's browser</p>
            <p className="text-ink-muted">In Live, press {keyLabel("alt+mod+B")} (View ▸ Browser) so the column with Collections, Library and Places shows.</p>
          </div>
        </li>
        <li className="flex gap-3">
          <Sketch lines={["Places", "Packs", "User Library", "Current Project", "Add Folder…"]} />
          <div className="text-body">
            <p className="text-ink">2. Places ▸ Add Folder…</p>
            <p className="text-ink-muted">Scroll that column down to Places and click Add Folder…</p>
          </div>
        </li>
        <li className="flex gap-3">
          <Sketch lines={[`Go to the folder:  ${WORDS.goToFolderKey}`, shortenPath(path), `the ${WORDS.computer}'s own folder window`]} />
          <div className="text-body">
            <p className="text-ink">3. Pick {name}</p>
            <p className="text-ink-muted">
              {chosen
                ? `Find the folder in the window, or press ${WORDS.goToFolderKey}, paste the path, press Return, then Open.`
                : `The folder is in Quorvelle's own files, which the ${WORDS.computer} hides. Press ${WORDS.goToFolderKey}, paste the path, press Return, then Open.`}
            </p>
          </div>
        </li>
      </ol>
      <div className="flex flex-wrap items-center gap-2 rounded-md border border-hairline p-2 text-body">
        <span className="flex-1 text-ink-muted">Or skip the window. {WORDS.revealVerb} the folder in {WORDS.fileManager} and drag it onto Places in Live.</span>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => void copyText(path).then(() => toast.success("Path copied"), (e: unknown) => showError(e))}>
          Copy the path
        </button>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => void api.revealPath(path).catch((e: unknown) => showError(e))}>
          {REVEAL}
        </button>
      </div>
      <div className="flex flex-wrap items-center justify-end gap-2">
        <span className="flex-1 text-label text-ink-muted">Press Done once the folder is in Live, and this guide won't open by itself again.</span>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => answer("later")}>
          Later
        </button>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => answer("done")}>
          Done
        </button>
      </div>
    </Modal>
  );
}
