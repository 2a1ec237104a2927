// Online-only project downloads: the store fed by the download run's events,
// and the texts and rules of the dialog, the strip and the row state.

import { create } from "zustand";
import type { DownloadFetchesDto, DownloadItemStateDto, DownloadOutcomeDto, DownloadPlanDto, DownloadReasonDto, DownloadScopeDto, ProjectDownloadEvent } from "../../core/dto";
import { formatStorage } from "../inspector/text";
import { countWords } from "../folders/texts";
import { WORDS } from "../../core/platform";

export interface DownloadItem {
  state: DownloadItemStateDto;
  reason: DownloadReasonDto | null;
  fraction: number | null;
}

export interface DownloadProgress {
  projectsDone: number;
  projectsTotal: number;
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  current: string;
  etaMs: number | null;
}

export interface DownloadFinished {
  outcome: DownloadOutcomeDto;
  reason: DownloadReasonDto | null;
  read: number;
  unreadable: number;
  failed: number;
  remaining: number[];
}

interface Followed {
  run: number | null;
  status: "idle" | "running" | "finished";
  fetches: DownloadFetchesDto;
  items: Record<number, DownloadItem>;
  progress: DownloadProgress | null;
  finished: DownloadFinished | null;
}

export interface DownloadState extends Followed {
  confirm: DownloadScopeDto | null;
  confirmPrefer: DownloadFetchesDto | null;
  onEvent: (e: ProjectDownloadEvent) => void;
  openConfirm: (scope: DownloadScopeDto, prefer?: DownloadFetchesDto | null) => void;
  closeConfirm: () => void;
  dismiss: () => void;
  reset: () => void;
}

const IDLE: Followed = { run: null, status: "idle", fetches: "sets", items: {}, progress: null, finished: null };

export const useDownloadStore = create<DownloadState>()((set, get) => ({
  ...IDLE,
  confirm: null,
  confirmPrefer: null,
  onEvent: (e) => {
    const s = get();
    if (s.run !== null && e.run < s.run) return;
    const fresh = s.run === null || e.run > s.run;
    if (fresh && e.type === "finished") return;
    const base: Followed = fresh ? { ...IDLE, run: e.run, status: "running" } : s;
    switch (e.type) {
      case "queued": {
        const items = { ...base.items };
        for (const id of e.ids) items[id] = { state: "queued", reason: null, fraction: null };
        set({ ...base, items, fetches: e.fetches, status: "running" });
        return;
      }
      case "item":
        set({ ...base, items: { ...base.items, [e.id]: { state: e.state, reason: e.reason, fraction: e.fraction } } });
        return;
      case "progress":
        set({
          ...base,
          progress: {
            projectsDone: e.projects_done,
            projectsTotal: e.projects_total,
            filesDone: e.files_done,
            filesTotal: e.files_total,
            bytesDone: e.bytes_done,
            bytesTotal: e.bytes_total,
            current: e.current,
            etaMs: e.eta_ms,
          },
        });
        return;
      case "finished": {
        const items = Object.fromEntries(Object.entries(base.items).filter(([, it]) => it.state === "read" || it.state === "failed"));
        set({ ...base, items, status: "finished", finished: { outcome: e.outcome, reason: e.reason, read: e.read, unreadable: e.unreadable, failed: e.failed, remaining: e.remaining } });
        return;
      }
    }
  },
  openConfirm: (scope, prefer = null) => set({ confirm: scope, confirmPrefer: prefer }),
  closeConfirm: () => set({ confirm: null, confirmPrefer: null }),
  dismiss: () => set({ ...IDLE, run: get().run }),
  reset: () => set({ ...IDLE, confirm: null, confirmPrefer: null }),
}));

// ---- texts ------------------------------------------------------------------------

export const ROW_LABEL: Record<DownloadItemStateDto | DownloadReasonDto, string> = {
  queued: "Queued",
  downloading: "Downloading",
  reading: "Reading…",
  read: "Downloaded",
  failed: "Not found",
  no_space: "No space",
  timed_out: "Timed out",
  offline: "No connection",
  refused: "Not allowed",
  missing: "Not found",
  unreadable: "Couldn't read",
};

export const STOP_SENTENCE: Record<DownloadReasonDto, string> = {
  no_space: `Stopped because the ${WORDS.computer} is nearly full.`,
  timed_out: "Stopped because the download timed out.",
  offline: "Stopped because there's no internet connection.",
  refused: `Stopped because ${WORDS.systemMid} blocked access. ${WORDS.allowRead}.`,
  missing: "Stopped because a project is no longer there.",
  unreadable: "Stopped because a set couldn't be read.",
};

export const NOTHING_TO_DOWNLOAD = `Nothing to download — every project here is on this ${WORDS.computer}.`;

/** "{m} min" (at least 1) up to 90 minutes, then hours with one decimal. */
export function estimateText(ms: number): string {
  const min = Math.max(1, Math.round(ms / 60_000));
  if (min <= 90) return `${min} min`;
  return `${(ms / 3_600_000).toFixed(1).replace(/\.0$/, "")} h`;
}

/** "{done} of {total}", the unit written once when both sizes share it. */
export function bytesText(done: number, total: number): string {
  const a = formatStorage(done);
  const b = formatStorage(total);
  const [an, au] = a.split(" ");
  const [, bu] = b.split(" ");
  return au === bu ? `${an} of ${b}` : `${a} of ${b}`;
}

/** The strip's running line. */
export function runningLine(p: DownloadProgress | null, fetches: DownloadFetchesDto): string {
  if (!p) return "Starting…";
  let out = `${p.projectsDone.toLocaleString()} of ${p.projectsTotal.toLocaleString()} ${fetches === "folders" ? "projects" : "sets"}`;
  if (p.bytesTotal > 0) out += ` · ${bytesText(p.bytesDone, p.bytesTotal)}`;
  if (p.etaMs !== null) out += ` · about ${estimateText(p.etaMs)} left`;
  return out;
}

export function finishedLine(f: DownloadFinished): string {
  if (f.outcome === "cancelled") return `Canceled · ${countWords(f.read, "project", "projects")} read, ${f.remaining.length.toLocaleString()} still online only`;
  return `Downloaded ${countWords(f.read, "project", "projects")}${f.unreadable > 0 ? ` · ${f.unreadable.toLocaleString()} could not be read` : ""}`;
}

// ---- the dialog's rules ------------------------------------------------------------

/** Whether a download must ask first: the choice does not fit, or it is bigger than the user allows without asking. */
export function needsConfirm(plan: DownloadPlanDto, fetches: DownloadFetchesDto | null): boolean {
  const f = fetches ?? plan.fetches;
  const [bytes, fits] = f === "folders" ? [plan.folders_bytes, plan.folders_fit] : [plan.sets_bytes, plan.sets_fit];
  return !fits || (plan.ask_before_big && bytes > plan.ask_over_bytes);
}

/** The option the dialog starts on: the user's pick, else folders when preferred and they fit, else sets. */
export function preselect(plan: DownloadPlanDto, prefer: DownloadFetchesDto | null, picked: DownloadFetchesDto | null): DownloadFetchesDto {
  if (picked) return picked;
  return (prefer ?? plan.fetches) === "folders" && plan.folders_fit ? "folders" : "sets";
}

export function optionHint(plan: DownloadPlanDto, option: DownloadFetchesDto): string {
  const fits = option === "folders" ? plan.folders_fit : plan.sets_fit;
  if (!fits) return `Needs ${formatStorage(option === "folders" ? plan.folders_bytes : plan.sets_bytes)}. This ${WORDS.computer} has ${formatStorage(plan.free_bytes)} free.`;
  return option === "folders" ? "Sets, samples and everything else in each folder." : "Enough for every count in Quorvelle. Live fetches samples when you open a set.";
}

export function primaryLabel(plan: DownloadPlanDto, choice: DownloadFetchesDto): string {
  if (plan.projects === 1) return "Download";
  return choice === "folders" ? `Download ${plan.projects.toLocaleString()} projects` : `Download ${plan.projects.toLocaleString()} sets`;
}

export function dialogTitle(scope: DownloadScopeDto, plan: DownloadPlanDto | undefined): string {
  if (scope.kind === "one") return "Download this project?";
  const n = plan?.projects ?? 0;
  return `Download ${n.toLocaleString()} online-only ${n === 1 ? "project" : "projects"}?`;
}

export function caveatText(ok: number, onlineOnly: number, queued: number | null): string {
  const verb = onlineOnly === 1 ? "is" : "are";
  if (queued !== null) return `Counts here cover the ${countWords(ok, "project", "projects")} on this ${WORDS.computer} so far. ${onlineOnly.toLocaleString()} more ${verb} online only, ${queued.toLocaleString()} of them queued.`;
  return `Counts here cover the ${countWords(ok, "project", "projects")} on this ${WORDS.computer}. ${onlineOnly.toLocaleString()} more ${verb} online only.`;
}
