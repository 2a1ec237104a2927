// The download pieces of the interface: starting a download (asking first
// when it is big or does not fit), the confirmation dialog, the strip under
// the scan bar, a row's download state, the caveat over the projects list and
// the "More project actions" menu.

import { WORDS } from "../../core/platform";
import { Dialog } from "@base-ui/react/dialog";
import { Menu } from "@base-ui/react/menu";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { AlertCircle, Cloud, MoreHorizontal } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import { queryClient as defaultClient } from "../../core/queryClient";
import type { DownloadFetchesDto, DownloadScopeDto, DownloadStartDto, ProjectDownloadEvent } from "../../core/dto";
import { showError } from "../../core/errors";
import { useStats } from "../../core/hooks";
import { useDownloadPlan } from "../../core/queries";
import { formatStorage } from "../inspector/text";
import { usePortalHost } from "../ui/portalHost";
import { useUiStore } from "../../state/ui";
import {
  caveatText,
  dialogTitle,
  finishedLine,
  needsConfirm,
  NOTHING_TO_DOWNLOAD,
  optionHint,
  preselect,
  primaryLabel,
  ROW_LABEL,
  runningLine,
  STOP_SENTENCE,
  useDownloadStore,
} from "./model";

const REFRESH_AFTER_MS = 1_500;
const RESULT_STAYS_MS = 8_000;
let refreshTimer: ReturnType<typeof setTimeout> | null = null;

/** Passes one event to the store and keeps the library views in step with what was read. */
export function handleDownloadEvent(e: ProjectDownloadEvent, qc: QueryClient): void {
  useDownloadStore.getState().onEvent(e);
  if (e.type === "item" && (e.state === "read" || e.state === "failed")) {
    refreshTimer ??= setTimeout(() => {
      refreshTimer = null;
      void refreshLibraryViews(qc);
    }, REFRESH_AFTER_MS);
  } else if (e.type === "finished") {
    if (refreshTimer) clearTimeout(refreshTimer);
    refreshTimer = null;
    void refreshLibraryViews(qc);
  }
}

/** Starts a download; every event of its run goes to the store. Answers the reply, or null after a rejection. */
export async function startDownload(scope: DownloadScopeDto, fetches: DownloadFetchesDto | null, qc: QueryClient = defaultClient): Promise<DownloadStartDto | null> {
  try {
    const reply = await api.projectDownloadStart(scope, fetches, (e: ProjectDownloadEvent) => handleDownloadEvent(e, qc));
    if (!reply.appended && reply.queued.length === 0) toast.info(NOTHING_TO_DOWNLOAD);
    return reply;
  } catch (e) {
    showError(e);
    return null;
  }
}

/** Downloads one project, asking first when it is big or does not fit. */
export async function downloadProject(id: number, fetches: DownloadFetchesDto | null = null, qc: QueryClient = defaultClient): Promise<void> {
  const scope: DownloadScopeDto = { kind: "one", id };
  try {
    const plan = await api.projectDownloadPlan(scope);
    if (needsConfirm(plan, fetches)) useDownloadStore.getState().openConfirm(scope, fetches);
    else await startDownload(scope, fetches, qc);
  } catch (e) {
    showError(e);
  }
}

export function useStartDownload() {
  const qc = useQueryClient();
  return useCallback((scope: DownloadScopeDto, fetches: DownloadFetchesDto | null) => startDownload(scope, fetches, qc), [qc]);
}

export function useDownloadProject() {
  const qc = useQueryClient();
  return useCallback((id: number, fetches: DownloadFetchesDto | null = null) => downloadProject(id, fetches, qc), [qc]);
}

// ---- the confirmation dialog ----------------------------------------------------

export function DownloadConfirmDialog() {
  const scope = useDownloadStore((s) => s.confirm);
  const prefer = useDownloadStore((s) => s.confirmPrefer);
  const close = useDownloadStore((s) => s.closeConfirm);
  const host = usePortalHost();
  return (
    <Dialog.Root open={scope !== null} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal container={host}>
        <Dialog.Backdrop className="ndx-scrim fixed inset-0 z-40" />
        <Dialog.Popup className="ndx-floating ndx-floating--panel reveal-pop fixed top-1/2 left-1/2 z-50 flex w-[480px] max-w-[92vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 p-5 text-body">
          {scope && <ConfirmBody key={JSON.stringify(scope)} scope={scope} prefer={prefer} close={close} />}
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ConfirmBody({ scope, prefer, close }: { scope: DownloadScopeDto; prefer: DownloadFetchesDto | null; close: () => void }) {
  const plan = useDownloadPlan(scope, true);
  const start = useStartDownload();
  const [picked, setPicked] = useState<DownloadFetchesDto | null>(null);
  const p = plan.data;
  const choice = p ? preselect(p, prefer, picked) : "sets";
  const fits = p ? (choice === "folders" ? p.folders_fit : p.sets_fit) : false;
  const legacy = p?.legacy ?? 0;
  return (
    <>
      <Dialog.Title className="nd-title text-ink">{dialogTitle(scope, p)}</Dialog.Title>
      <Dialog.Description className="text-ink-muted">Quorvelle reads each project the moment it lands. Keep working while it downloads. Cancel stops it at any point.</Dialog.Description>
      {!p ? (
        <div className="flex flex-col gap-2" role="status" aria-label="Measuring…">
          <div className="h-12 animate-pulse rounded-md bg-raised" />
          <div className="h-12 animate-pulse rounded-md bg-raised" />
        </div>
      ) : (
        <div role="radiogroup" aria-label="What Download fetches" className="flex flex-col gap-2">
          {(["sets", "folders"] as const).map((o) => {
            const ok = o === "folders" ? p.folders_fit : p.sets_fit;
            return (
              <label key={o} className={`flex items-start gap-3 rounded-md border border-hairline p-3 ${ok ? "cursor-pointer" : "opacity-60"}`}>
                <input type="radio" name="fetches" checked={choice === o} disabled={!ok} onChange={() => setPicked(o)} className="mt-1" />
                <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                  <span className="flex justify-between gap-2 text-ink">
                    <span>{o === "sets" ? "Just the sets" : "Whole project folders"}</span>
                    <span className="tabular-nums">{formatStorage(o === "sets" ? p.sets_bytes : p.folders_bytes)}</span>
                  </span>
                  <span className="text-[12px] text-ink-muted">{optionHint(p, o)}</span>
                </span>
              </label>
            );
          })}
        </div>
      )}
      {p && (
        <div className="flex flex-col gap-1.5 text-[12px] text-ink-muted">
          {p.free_bytes !== null && (
            <p>
              {formatStorage(p.free_bytes)} free. Quorvelle always leaves {formatStorage(p.floor_bytes)} spare, or stops and says so.
            </p>
          )}
          {legacy > 0 && (
            <p>
              {legacy === 1 ? "1 project is" : `${legacy.toLocaleString()} projects are`} in Dropbox's older format, which no app can download.{" "}
              <button type="button" className="underline hover:text-ink" onClick={() => void api.revealPaths(p.legacy_roots).catch((e: unknown) => showError(e))}>
                {WORDS.revealVerb} them in {WORDS.fileManager}
              </button>{" "}
              to make them available offline.
            </p>
          )}
          <p>{WORDS.freesSpace} Quorvelle keeps what it read.</p>
        </div>
      )}
      <div className="flex items-center gap-2">
        <span className="flex-1 text-[12px] text-ink-muted">Nothing downloads until you press Download.</span>
        <Dialog.Close className="nd-btn nd-btn--sm">Cancel</Dialog.Close>
        <button
          type="button"
          className="nd-btn nd-btn--primary nd-btn--sm"
          disabled={!p || p.projects < 1 || !fits}
          onClick={() => {
            close();
            void start(scope, choice);
          }}
        >
          {p ? primaryLabel(p, choice) : "Download"}
        </button>
      </div>
    </>
  );
}

// ---- the strip -------------------------------------------------------------------

export function DownloadStrip() {
  const s = useDownloadStore();
  const start = useStartDownload();
  const stopped = s.status === "finished" && s.finished?.outcome === "stopped";
  const { dismiss } = s;
  const finishedAt = s.status === "finished" ? s.finished : null;
  useEffect(() => {
    if (!finishedAt || finishedAt.outcome === "stopped") return;
    const t = setTimeout(dismiss, RESULT_STAYS_MS);
    return () => clearTimeout(t);
  }, [finishedAt, dismiss]);
  if (s.status === "idle") return null;
  const p = s.progress;
  const fraction = p ? (p.bytesTotal > 0 ? p.bytesDone / p.bytesTotal : p.projectsTotal > 0 ? p.projectsDone / p.projectsTotal : 0) : 0;
  return (
    <section aria-label="Download" className="flex h-11 shrink-0 items-center gap-3 border-t border-hairline px-5 text-body">
      {s.status === "running" ? (
        <>
          <span className="ndx-chip shrink-0">Downloading</span>
          <span aria-live="polite" className="shrink-0 tabular-nums text-ink">
            {runningLine(p, s.fetches)}
          </span>
          <div role="progressbar" aria-label="Download progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fraction * 100)} className="relative h-1.5 w-40 shrink-0 overflow-hidden rounded-full bg-raised">
            <span className="absolute inset-y-0 left-0 rounded-full bg-ink-muted" style={{ width: `${Math.min(100, fraction * 100)}%` }} />
          </div>
          <span className="min-w-0 flex-1 truncate text-[12px] text-ink-muted" title={p?.current}>
            {p?.current}
          </span>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void api.projectDownloadCancel().catch((e: unknown) => showError(e))}>
            Cancel
          </button>
        </>
      ) : stopped && s.finished ? (
        <>
          <AlertCircle className="size-4 shrink-0 text-loss" aria-hidden="true" />
          <span className="min-w-0 flex-1 truncate text-loss" role="alert">
            {s.finished.reason ? STOP_SENTENCE[s.finished.reason] : finishedLine({ ...s.finished, outcome: "cancelled" })}
          </span>
          {s.finished.remaining.length > 0 && (
            <button type="button" className="nd-btn nd-btn--sm" onClick={() => void start({ kind: "ids", ids: s.finished!.remaining }, s.fetches)}>
              Try again
            </button>
          )}
          <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={dismiss}>
            Dismiss
          </button>
        </>
      ) : s.finished ? (
        <>
          <span className={`ndx-chip shrink-0 ${s.finished.outcome === "done" ? "text-gain" : ""}`} role="status">
            {finishedLine(s.finished)}
          </span>
          <span className="flex-1" />
          <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={dismiss}>
            Dismiss
          </button>
        </>
      ) : null}
    </section>
  );
}

// ---- a row's state ------------------------------------------------------------------

export function DownloadItemState({ id }: { id: number }) {
  const item = useDownloadStore((s) => s.items[id]);
  if (!item) return null;
  const cls = "shrink-0 text-[12px] text-ink-muted";
  switch (item.state) {
    case "downloading":
      return (
        <span className={`${cls} flex items-center gap-1.5`}>
          <span className="relative h-1 w-16 overflow-hidden rounded-full bg-raised" role="progressbar" aria-label="Downloading" aria-valuenow={item.fraction === null ? undefined : Math.round(item.fraction * 100)}>
            <span className={`absolute inset-y-0 left-0 rounded-full bg-ink-muted ${item.fraction === null ? "w-1/3 animate-pulse" : ""}`} style={item.fraction === null ? undefined : { width: `${item.fraction * 100}%` }} />
          </span>
          {item.fraction !== null && <span className="tabular-nums">{Math.round(item.fraction * 100)}%</span>}
        </span>
      );
    case "failed":
      return <span className="ndx-chip shrink-0 text-caution">{item.reason ? ROW_LABEL[item.reason] : "Not found"}</span>;
    default:
      return <span className={cls}>{ROW_LABEL[item.state]}</span>;
  }
}

// ---- the caveat and the menu -------------------------------------------------------------

export function OnlineOnlyCaveat() {
  const stats = useStats();
  const status = useDownloadStore((s) => s.status);
  const queued = useDownloadStore((s) => Object.values(s.items).filter((i) => i.state === "queued").length);
  const open = useDownloadStore((s) => s.openConfirm);
  const st = stats.data;
  if (!st || st.projects_online_only <= 0) return null;
  const running = status === "running";
  return (
    <p className="flex items-center gap-2 text-[12px] text-ink-muted" data-testid="online-only-caveat">
      <Cloud className="size-3.5 shrink-0" aria-hidden="true" />
      <span>
        {caveatText(st.projects_ok, st.projects_online_only, running ? queued : null)}
        {!running && st.online_only_downloadable > 0 && (
          <>
            {" "}
            <button type="button" className="underline hover:text-ink" onClick={() => open({ kind: "all" })}>
              Download them…
            </button>
          </>
        )}
      </span>
    </p>
  );
}

export function ProjectActionsMenu({ fetches, onlineOnlyShown, onShowOnlineOnly }: { fetches: DownloadFetchesDto | null; onlineOnlyShown: boolean; onShowOnlineOnly: (on: boolean) => void }) {
  const stats = useStats();
  const host = usePortalHost();
  const open = useDownloadStore((s) => s.openConfirm);
  const openSettings = useUiStore((s) => s.openSettings);
  const n = stats.data?.online_only_downloadable ?? 0;
  const hint = fetches === "folders" ? "Whole project folders" : `Just the sets · about ${formatStorage(stats.data?.online_only_set_bytes ?? null)}`;
  const item = "flex cursor-default flex-col rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";
  return (
    <Menu.Root>
      <Menu.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-sm" aria-label="More project actions">
        <MoreHorizontal aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={6}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-72 p-1 text-body">
            <Menu.Item className={item} disabled={n === 0} onClick={() => open({ kind: "all" })}>
              <span>Download online-only projects ({n.toLocaleString()})…</span>
              <span className="text-[12px] text-ink-muted">{hint}</span>
            </Menu.Item>
            <Menu.CheckboxItem className={`${item} flex-row items-center gap-2`} checked={onlineOnlyShown} onCheckedChange={onShowOnlineOnly}>
              <span className="nd-check shrink-0" data-checked={onlineOnlyShown ? "" : undefined} aria-hidden="true" />
              <span className="flex-1">Show online only</span>
              <span className="text-[12px] text-ink-muted tabular-nums">{(stats.data?.projects_online_only ?? 0).toLocaleString()}</span>
            </Menu.CheckboxItem>
            <Menu.Separator className="my-1 h-px bg-hairline" />
            <Menu.Item className={item} onClick={() => openSettings("online-only")}>
              <span>Download settings…</span>
              <span className="text-[12px] text-ink-muted">Settings ▸ Library ▸ Online-only projects</span>
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

