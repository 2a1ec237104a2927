// A project kept online only: the box in its inspector and the dialog that
// explains a project in the older cloud format, which nothing can download.

import { Dialog } from "@base-ui/react/dialog";
import { Cloud, CloudOff } from "lucide-react";
import { useRef } from "react";
import { create } from "zustand";
import { api } from "../../core/api";
import type { DownloadPlanDto, ProjectRowDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useCloudStatus } from "../../core/queries";
import { usePortalHost } from "../../components/ui/portalHost";
import { formatStorage } from "../../components/inspector/text";
import { useDownloadProject } from "../../components/downloads/Downloads";
import { ROW_LABEL, useDownloadStore } from "../../components/downloads/model";
import { REVEAL, WORDS } from "../../core/platform";

export const isLegacyCloud = (p: Pick<ProjectRowDto, "cloud_kind">) => p.cloud_kind === "dropbox_legacy";

/** Where the project is kept: the plan's provider, else the one its format implies. */
export function providerOf(p: Pick<ProjectRowDto, "cloud_kind">, plan: Pick<DownloadPlanDto, "provider"> | null | undefined): string {
  return plan?.provider ?? (isLegacyCloud(p) ? "Dropbox" : "iCloud Drive");
}

export function onlineOnlyText(p: Pick<ProjectRowDto, "cloud_kind" | "read_before">, provider: string): string {
  if (isLegacyCloud(p))
    return `Dropbox keeps this project online only, in its older format, which no app can download. Make it available offline in ${WORDS.fileManager}.`;
  if (p.read_before) return `Stored in ${provider} again, not on this ${WORDS.computer}. Quorvelle keeps what it read. Download it to read it again.`;
  return `Stored in ${provider}, not on this ${WORDS.computer}. Quorvelle reads it once it's downloaded.`;
}

const reveal = (path: string) => void api.revealPath(path).catch((e: unknown) => showError(e));

export function OnlineOnlyPanel({ project, plan }: { project: ProjectRowDto; plan: DownloadPlanDto | null | undefined }) {
  const legacy = isLegacyCloud(project);
  const Icon = legacy ? CloudOff : Cloud;
  return (
    <div className="mt-4 flex flex-col gap-2 rounded-md border border-dashed border-hairline-strong p-3 text-body" data-testid="online-only">
      <div className="flex items-center gap-2 font-medium text-ink">
        <Icon className="size-4 text-ink-muted" aria-hidden="true" />
        Online only
      </div>
      <p className="text-ink-muted">{onlineOnlyText(project, providerOf(project, plan))}</p>
      {legacy ? (
        <div>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => reveal(project.root_path)}>
            {REVEAL}
          </button>
        </div>
      ) : (
        <OnlineOnlyDownload project={project} plan={plan} />
      )}
    </div>
  );
}

/** The download button, or the project's place in a running download, and the two sizes. */
function OnlineOnlyDownload({ project, plan }: { project: ProjectRowDto; plan: DownloadPlanDto | null | undefined }) {
  const item = useDownloadStore((s) => s.items[project.id]);
  const download = useDownloadProject();
  const busy = item !== undefined && (item.state === "queued" || item.state === "downloading" || item.state === "reading");
  return (
    <>
      <div className="flex items-center gap-2">
        {busy ? (
          <span className="ndx-chip" role="status">
            {ROW_LABEL[item.state]}
          </span>
        ) : (
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => void download(project.id)}>
            Download
          </button>
        )}
        {item?.state === "failed" && <span className="ndx-chip text-caution">{item.reason ? ROW_LABEL[item.reason] : ROW_LABEL.failed}</span>}
      </div>
      {plan && (
        <p className="text-[12px] text-ink-muted">
          The set is {formatStorage(plan.sets_bytes)}.{" "}
          <button type="button" className="ndx-link" disabled={busy} onClick={() => void download(project.id, "folders")}>
            The whole folder
          </button>{" "}
          is {formatStorage(plan.folders_bytes)}.
        </p>
      )}
    </>
  );
}

interface DialogState {
  project: ProjectRowDto | null;
  open: (p: ProjectRowDto) => void;
  close: () => void;
}

export const useOnlineOnlyDialog = create<DialogState>()((set) => ({
  project: null,
  open: (project) => set({ project }),
  close: () => set({ project: null }),
}));

/** The opener `openProject` takes for a project in the older cloud format. */
export const openOnlineOnlyDialog = (p: ProjectRowDto) => useOnlineOnlyDialog.getState().open(p);

export function OnlineOnlyDialog() {
  const project = useOnlineOnlyDialog((s) => s.project);
  const close = useOnlineOnlyDialog((s) => s.close);
  const host = usePortalHost();
  const revealRef = useRef<HTMLButtonElement>(null);
  return (
    <Dialog.Root open={project !== null} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal container={host}>
        <Dialog.Backdrop className="ndx-scrim pointer-events-auto fixed inset-0 z-40" />
        <Dialog.Popup
          initialFocus={revealRef}
          className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup fixed top-1/2 left-1/2 z-50 flex w-[420px] max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 p-5 text-body"
        >
          <Dialog.Title className="nd-title text-ink">Online only</Dialog.Title>
          {project && <CloudStatusText project={project} />}
          <div className="flex justify-end gap-2">
            <Dialog.Close className="nd-btn nd-btn--sm">Close</Dialog.Close>
            <button
              ref={revealRef}
              type="button"
              className="nd-btn nd-btn--primary nd-btn--sm"
              onClick={() => project && reveal(project.root_path)}
            >
              {REVEAL}
            </button>
          </div>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function CloudStatusText({ project }: { project: ProjectRowDto }) {
  const status = useCloudStatus(project.id);
  let body;
  if (status.isPending && status.fetchStatus !== "idle") body = "Checking this project…";
  else if (status.isError) body = errorSentence(status.error).sentence;
  else if (status.data?.kind === "dropbox_legacy")
    body = (
      <>
        Dropbox is keeping this project online only, in its older format, which no app can download. In {WORDS.fileManager}, right-click the project folder and
        choose <em className="text-ink">Make available offline</em>, then scan again.
      </>
    );
  else if (status.data?.kind === "none") body = "This project looks available now. Scan again to update the library.";
  else body = "This project is stored online only, and Quorvelle can download it now. Scan again, then press Download on its row or in its inspector.";
  return (
    <Dialog.Description className="text-ink-muted" render={<div />}>
      {body}
    </Dialog.Description>
  );
}
