// The first run: from an empty library through the folder choices to the
// first scan and the moment the library is ready.

import { useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertCircle, Check, Folder, HardDrive, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../core/api";
import { refreshLibraryViews, startBounceMatch } from "../../core/cache";
import type { BounceFolderDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useStats } from "../../core/hooks";
import { folderPreviewQuery, useBounceFolders, useBounceMatchStatus, useDoctor, useFolderPreview, useRootsOf } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { onDragDrop, openDialog } from "../../core/shell";
import { useFirstRunStore, useScanStore, type FoldersStep, type ScanProgress } from "../../state/scan";
import { useUiStore } from "../../state/ui";
import { prefersReducedMotion, readDuration } from "../../theme/tokens";
import { EmptyState } from "../list/ListParts";
import { Tooltip } from "../ui/Tooltip";
import { AddFolderButton, addRootsInTurn, PICKER_TITLES } from "./AddFolderButton";
import { FOLDER_GUARD, type FolderGuardWords } from "../../core/platform";
import { FullDiskAccessPanel, PrivacySettingsButton, useFolderAccess } from "./FolderAccess";
import { Meter } from "./ScanSummaryBar";
import { failureText, lastComponent, readySkipped, samePath, scanningLine, unreadProjectsLine } from "./texts";
import { useStartScan } from "./useStartScan";

type DropHandler = ((paths: string[]) => void) | null;

function useDrops(handler: React.RefObject<DropHandler>) {
  const qc = useQueryClient();
  const [over, setOver] = useState(false);
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    onDragDrop((e) => {
      if (e.type === "enter" || e.type === "over") setOver(true);
      else if (e.type === "leave") setOver(false);
      else {
        setOver(false);
        const h = handler.current;
        if (h) h(e.paths);
        else
          void (async () => {
            if ((await addRootsInTurn(e.paths, null)).length > 0) useFirstRunStore.getState().begin();
            await refreshLibraryViews(qc);
          })();
      }
    })
      .then((u) => (gone ? u() : (off = u)))
      .catch(() => {});
    return () => {
      gone = true;
      off?.();
    };
  }, [handler, qc]);
  return over;
}

export function FirstRunFlow() {
  const status = useScanStore((s) => s.status);
  const active = useFirstRunStore((s) => s.active);
  const navigations = useUiStore((s) => s.navigations);
  const firstNav = useRef(navigations);
  const dropHandler = useRef<DropHandler>(null);
  const over = useDrops(dropHandler);
  useMatchAfterScan();

  // Going anywhere else ends the flow, unless a scan is running.
  useEffect(() => {
    if (navigations === firstNav.current) return;
    firstNav.current = navigations;
    if (useFirstRunStore.getState().active && useScanStore.getState().status !== "running") useFirstRunStore.getState().finish();
  }, [navigations]);

  let screen: ReactNode;
  if (status === "running") screen = <ScanningScreen />;
  else if (active && (status === "done" || status === "cancelled")) screen = <ReadyMoment />;
  else if (active && status === "failed") screen = <FailureScreen />;
  else screen = <FolderSteps over={over} dropHandler={dropHandler} />;
  return <div className="reveal-hero h-full w-full overflow-y-auto">{screen}</div>;
}

/** After the first scan with a bounce folder chosen, one match pass over every bounce. */
function useMatchAfterScan() {
  const qc = useQueryClient();
  const status = useScanStore((s) => s.status);
  const { active, matchAfterScan } = useFirstRunStore();
  useEffect(() => {
    if (!active || !matchAfterScan) return;
    if (status === "cancelled") useFirstRunStore.getState().setMatchAfterScan(false);
    if (status !== "done") return;
    useFirstRunStore.getState().setMatchAfterScan(false);
    void api.bounceMatchOfferSeen().catch(() => {});
    startBounceMatch(
      "all",
      (e) => {
        if (e.type === "stopped" && e.by_scan && useFirstRunStore.getState().active) useFirstRunStore.getState().setMatchAfterScan(true);
      },
      qc,
    ).catch((e: unknown) => showError(e));
  }, [active, matchAfterScan, status, qc]);
}

// ---- Folder steps ---------------------------------------------------------

function StepFrame({
  counter,
  title,
  text,
  children,
  onEnter,
}: {
  counter?: 1 | 2;
  title: string;
  text: ReactNode;
  children: ReactNode;
  onEnter?: (() => void) | null;
}) {
  const h = useRef<HTMLHeadingElement>(null);
  useEffect(() => h.current?.focus({ preventScroll: true }), [title]);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Enter" || e.repeat || e.isComposing || e.metaKey || e.ctrlKey || e.altKey || e.shiftKey || !onEnter) return;
      const t = e.target as HTMLElement | null;
      if (t?.closest("input, textarea, select, button, a, [role=checkbox], [role=switch], [contenteditable=true]")) return;
      if (document.querySelector("[role=dialog][aria-modal=true], dialog[open]")) return;
      e.preventDefault();
      onEnter();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [onEnter]);
  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5 px-6 pt-[72px] pb-10">
      {counter && (
        <div className="flex items-center gap-2 text-body text-ink-muted">
          <span>{counter} of 2</span>
          <span className="flex gap-1" aria-hidden="true">
            {[1, 2].map((i) => (
              <span key={i} className={`size-1.5 rounded-full ${i === counter ? "bg-ink" : "bg-hairline-strong"}`} />
            ))}
          </span>
        </div>
      )}
      <h1 ref={h} tabIndex={-1} className="nd-page-title outline-none focus-visible:shadow-none">
        {title}
      </h1>
      <p className="max-w-[620px] text-body text-ink-muted">{text}</p>
      {children}
      <p className="text-body text-ink-faint">You can change this later in Settings ▸ Folders.</p>
    </div>
  );
}

function DropArea({ over }: { over: boolean }) {
  return (
    <div className="nd-empty ndx-empty--drop ndx-empty--compact min-h-24" data-drag-over={over ? "true" : undefined}>
      or drag a folder onto this window
    </div>
  );
}

function FolderSteps({ over, dropHandler }: { over: boolean; dropHandler: React.RefObject<DropHandler> }) {
  const step = useFirstRunStore((s) => s.foldersStep);
  const go = useFirstRunStore((s) => s.setFoldersStep);
  if (step === "bounces") return <BouncesStep over={over} dropHandler={dropHandler} go={go} />;
  if (step === "access" && FOLDER_GUARD) {
    dropHandler.current = () => {};
    return <AccessStep go={go} guard={FOLDER_GUARD} />;
  }
  if (step === "summary" || step === "access") {
    dropHandler.current = () => {};
    return <SummaryStep go={go} />;
  }
  return <ProjectsStep over={over} dropHandler={dropHandler} go={go} />;
}

/** Folders offered with one click each, named by their last component. */
function SuggestedFolders({ label, folders, add }: { label: string; folders: string[]; add: (paths: string[]) => unknown }) {
  return (
    <div className="flex flex-wrap items-center gap-2">
      <span className="text-body text-ink-muted">{label}</span>
      {folders.map((c) => (
        <Tooltip key={c} label={c}>
          <button type="button" className="nd-btn nd-btn--sm" aria-label={`Add ${lastComponent(c)}`} onClick={() => void add([c])}>
            {lastComponent(c)}
          </button>
        </Tooltip>
      ))}
    </div>
  );
}

function ChooseOrSkip({ choose, skip }: { choose: () => unknown; skip: () => void }) {
  return (
    <>
      <button type="button" className="nd-btn nd-btn--primary" onClick={() => void choose()}>
        Choose folder…
      </button>
      <button type="button" className="nd-btn" onClick={skip}>
        Skip for now
      </button>
    </>
  );
}

function FolderRow({ path, onRemove }: { path: string; onRemove: () => void }) {
  const preview = useFolderPreview(path);
  const p = preview.data;
  const name = p?.name || lastComponent(path);
  return (
    <li className="flex items-center gap-3 border-b border-hairline px-4 py-3 last:border-b-0">
      <span className="nd-tile shrink-0">{p?.on_volume ? <HardDrive aria-hidden="true" /> : <Folder aria-hidden="true" />}</span>
      <div className="min-w-0 flex-1">
        <Tooltip label={path}>
          <div className="truncate text-ink">{name}</div>
        </Tooltip>
        <div className="truncate text-body text-ink-muted">{p?.place || path}</div>
      </div>
      {/* A refused preview says why under the panel, as a refused add does. */}
      {!preview.isError && (
        <span className="shrink-0 text-body text-ink-muted tabular-nums">
          {p ? `${p.projects.toLocaleString()} ${p.projects === 1 ? "project" : "projects"}` : "Counting…"}
        </span>
      )}
      <Check className="size-4 shrink-0 text-gain" aria-hidden="true" />
      <Tooltip label="Remove folder">
        <button type="button" aria-label={`Remove ${name}`} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={onRemove}>
          <X aria-hidden="true" />
        </button>
      </Tooltip>
    </li>
  );
}

function ProjectsStep({ over, dropHandler, go }: { over: boolean; dropHandler: React.RefObject<DropHandler>; go: (s: FoldersStep) => void }) {
  const qc = useQueryClient();
  const roots = useRootsOf("projects");
  const doctor = useDoctor();
  const [refusal, setRefusal] = useState<string | null>(null);
  const list = roots.data ?? [];
  const previewRefusal = usePreviewRefusal(list.map((r) => r.path));
  const add = async (paths: string[]) => {
    let first: string | null = null;
    let added = false;
    for (const p of paths) {
      try {
        await api.addRoot(p, "projects");
        added = true;
      } catch (e) {
        first ??= errorSentence(e).sentence;
      }
    }
    setRefusal(first);
    await refreshLibraryViews(qc);
    if (added) {
      const scan = useScanStore.getState();
      if (scan.status !== "running" && scan.status !== "idle") scan.dismiss();
      useFirstRunStore.getState().begin();
    }
  };
  dropHandler.current = (paths) => void add(paths);
  const choose = async () => {
    try {
      const paths = await openDialog({ title: PICKER_TITLES.projects, directory: true, multiple: true });
      if (paths && paths.length > 0) await add(paths);
    } catch (e) {
      showError(e);
    }
  };
  const remove = async (path: string) => {
    try {
      await api.removeRoot(path);
    } catch (e) {
      showError(e);
    }
    await refreshLibraryViews(qc);
  };
  const suggestions = (doctor.data?.candidate_roots ?? []).filter((c) => !list.some((r) => samePath(r.path, c)));
  const next = () => go("bounces");
  return (
    <StepFrame
      counter={1}
      title="Where are your projects?"
      text="This is the folder where your Live sets are saved. Quorvelle lists every set it finds there and ranks the samples and plugins they use. It reads them where they are and never moves or changes them."
      onEnter={list.length > 0 ? next : () => void choose()}
    >
      {list.length === 0 ? (
        <>
          <DropArea over={over} />
          {suggestions.length > 0 && <SuggestedFolders label="Suggested" folders={suggestions} add={add} />}
          <div className="flex gap-3">
            <ChooseOrSkip choose={choose} skip={next} />
          </div>
        </>
      ) : (
        <>
          <section className="nd-panel overflow-hidden">
            <div className="nd-panel__head flex items-center justify-between px-4 py-3">
              <h2 className="nd-title">{list.length === 1 ? "Project folder" : "Project folders"}</h2>
              <button type="button" className="nd-btn nd-btn--sm" onClick={() => void choose()}>
                Add another
              </button>
            </div>
            <ul>
              {list.map((r) => (
                <FolderRow key={r.path} path={r.path} onRemove={() => void remove(r.path)} />
              ))}
            </ul>
          </section>
          <div>
            <button type="button" className="nd-btn nd-btn--primary" onClick={next}>
              Next
            </button>
          </div>
        </>
      )}
      {(refusal ?? previewRefusal) && (
        <div role="alert" className="flex items-center gap-2 text-body text-caution">
          <AlertCircle className="size-4 shrink-0" aria-hidden="true" />
          {refusal ?? previewRefusal}
        </div>
      )}
    </StepFrame>
  );
}

/** The sentence of the first listed folder whose preview was refused, or null. */
function usePreviewRefusal(paths: string[]): string | null {
  const previews = useQueries({ queries: paths.map(folderPreviewQuery) });
  const failed = previews.find((q) => q.isError);
  return failed ? errorSentence(failed.error).sentence : null;
}

/** Adding the folders one at a time (the first refusal is shown), from the picker or a drop, and removing one. */
function useFirstBounceFolders(dropHandler: React.RefObject<DropHandler>) {
  const qc = useQueryClient();
  const [refusal, setRefusal] = useState<string | null>(null);
  const add = async (paths: string[]) => {
    let first: string | null = null;
    for (const p of paths) {
      try {
        const r = await api.bounceFolderAdd(p);
        qc.setQueryData(queryKeys.bounceFolders, r.folders);
      } catch (e) {
        first ??= errorSentence(e).sentence;
      }
    }
    setRefusal(first);
    await qc.invalidateQueries({ queryKey: queryKeys.bounceFolders });
  };
  dropHandler.current = (paths) => void add(paths);
  const choose = async () => {
    try {
      const paths = await openDialog({ title: "Choose the folder you export bounces to", directory: true, multiple: true });
      if (paths && paths.length > 0) await add(paths);
    } catch (e) {
      showError(e);
    }
  };
  const remove = async (path: string) => {
    try {
      qc.setQueryData(queryKeys.bounceFolders, await api.bounceFolderRemove(path));
    } catch (e) {
      showError(e);
    }
  };
  return { refusal, add, choose, remove };
}

/** Whether one path is the other or lies inside it, either way round. */
function insideEither(a: string, b: string) {
  const x = a.replace(/\/+$/, "");
  const y = b.replace(/\/+$/, "");
  return x === y || x.startsWith(`${y}/`) || y.startsWith(`${x}/`);
}

function ChosenBounceFolders({ list, choose, remove }: { list: BounceFolderDto[]; choose: () => Promise<void>; remove: (path: string) => Promise<void> }) {
  return (
    <section className="nd-panel overflow-hidden">
      <div className="nd-panel__head flex items-center justify-between px-4 py-3">
        <h2 className="nd-title">{list.length === 1 ? "Bounce folder" : "Bounce folders"}</h2>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => void choose()}>
          Add another
        </button>
      </div>
      <ul>
        {list.map((f) => (
          <li key={f.path} className="flex items-center gap-3 border-b border-hairline px-4 py-3 last:border-b-0">
            <span className="nd-tile shrink-0">
              <Folder aria-hidden="true" />
            </span>
            <div className="min-w-0 flex-1">
              <div className="truncate text-ink">{lastComponent(f.path)}</div>
              <div className="truncate text-body text-ink-muted">{f.path}</div>
            </div>
            <Check className="size-4 shrink-0 text-gain" aria-hidden="true" />
            <Tooltip label="Remove folder">
              <button type="button" aria-label={`Remove ${lastComponent(f.path)}`} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={() => void remove(f.path)}>
                <X aria-hidden="true" />
              </button>
            </Tooltip>
          </li>
        ))}
      </ul>
    </section>
  );
}

function BouncesStep({ over, dropHandler, go }: { over: boolean; dropHandler: React.RefObject<DropHandler>; go: (s: FoldersStep) => void }) {
  const folders = useBounceFolders();
  const projects = useRootsOf("projects");
  const match = useBounceMatchStatus();
  const { refusal, add, choose, remove } = useFirstBounceFolders(dropHandler);
  const list = folders.data ?? [];
  const exportDir = match.data?.live_export_folder ?? null;
  const suggest = exportDir && list.length === 0 && !(projects.data ?? []).some((r) => insideEither(exportDir, r.path)) && !list.some((f) => samePath(f.path, exportDir));
  const next = () => go(AFTER_BOUNCES);
  return (
    <StepFrame
      counter={2}
      title="Where do your bounces go?"
      text="This is the folder Live exports your renders to. Quorvelle files each new bounce under the set it came from, so you can play it right from Projects. Your project folders are watched too, so skip this if you export into them."
      onEnter={next}
    >
      {list.length === 0 ? (
        <>
          <DropArea over={over} />
          {suggest && <SuggestedFolders label="Live last exported here" folders={[exportDir]} add={add} />}
          <div className="flex gap-3">
            <ChooseOrSkip choose={choose} skip={next} />
            <button type="button" className="nd-btn nd-btn--ghost" onClick={() => go("projects")}>
              Back
            </button>
          </div>
        </>
      ) : (
        <>
          <ChosenBounceFolders list={list} choose={choose} remove={remove} />
          <div className="flex gap-3">
            <button type="button" className="nd-btn nd-btn--primary" onClick={next}>
              Next
            </button>
            <button type="button" className="nd-btn nd-btn--ghost" onClick={() => go("projects")}>
              Back
            </button>
          </div>
        </>
      )}
      {refusal && (
        <div role="alert" className="flex items-center gap-2 text-body text-caution">
          <AlertCircle className="size-4 shrink-0" aria-hidden="true" />
          {refusal}
        </div>
      )}
    </StepFrame>
  );
}

// The system's folder guard gets a step of its own; a system that reads by
// file permissions alone goes from the bounce folder straight to the summary.
const AFTER_BOUNCES: FoldersStep = FOLDER_GUARD ? "access" : "summary";

function AccessStep({ go, guard }: { go: (s: FoldersStep) => void; guard: FolderGuardWords }) {
  const access = useFolderAccess();
  const ok = access.access === "on" || access.access === "unknown";
  const next = () => go("summary");
  return (
    <StepFrame
      title="Let Quorvelle read your folders"
      text={guard.stepText}
      onEnter={ok ? next : null}
    >
      <FullDiskAccessPanel state={access} />
      <div className="flex gap-3">
        <button
          type="button"
          className={`nd-btn ${access.access === "on" ? "nd-btn--primary" : ""}`}
          disabled={!ok}
          aria-describedby={ok ? undefined : "fda-turn-on"}
          onClick={next}
        >
          Continue
        </button>
        <button type="button" className="nd-btn nd-btn--ghost" onClick={() => go("bounces")}>
          Back
        </button>
      </div>
    </StepFrame>
  );
}

export function summaryText(projects: number, bounces: number): string {
  if (projects === 0 && bounces === 0) return "You skipped both folders.";
  if (projects === 0) return "Your bounce folder is saved. Quorvelle starts reading once it has your projects.";
  const n = projects + bounces;
  return `Quorvelle will read ${n} ${n === 1 ? "folder" : "folders"}. You can add more at any time.`;
}

/** A project folder spelt as its step showed it (the preview's place, "~/Music/…"). */
function ProjectFolderPlace({ path }: { path: string }) {
  const place = useFolderPreview(path).data?.place;
  return (
    <Tooltip label={path}>
      <div className="truncate text-ink-muted">{place || path}</div>
    </Tooltip>
  );
}

/** A bounce folder, spelt in full as its step showed it. */
function FullPath({ path }: { path: string }) {
  return <div className="truncate text-ink-muted">{path}</div>;
}

function SummaryStep({ go }: { go: (s: FoldersStep) => void }) {
  const roots = useRootsOf("projects");
  const bounces = useBounceFolders();
  const startScan = useStartScan();
  // Shown once both lists have answered; bounce folders that cannot be read count as none.
  if (!roots.data || (!bounces.data && !bounces.isError)) return null;
  const p = roots.data.map((r) => r.path);
  const b = (bounces.data ?? []).map((f) => f.path);
  const scan = () => {
    const fr = useFirstRunStore.getState();
    fr.setMatchAfterScan(b.length > 0);
    fr.begin();
    startScan(null);
  };
  const row = (label: string, paths: string[], step: FoldersStep, Path: (props: { path: string }) => ReactNode) => (
    <li className="flex items-start gap-3 border-b border-hairline px-4 py-3 last:border-b-0">
      <span className="w-24 shrink-0 text-ink">{label}</span>
      <div className="min-w-0 flex-1 text-body">
        {paths.length === 0 ? <span className="ndx-chip text-ink-muted">Skipped</span> : paths.map((x) => <Path key={x} path={x} />)}
      </div>
      {paths.length > 0 && <Check className="size-4 shrink-0 text-gain" aria-hidden="true" />}
      <button type="button" className="nd-btn nd-btn--sm" aria-label={`${paths.length > 0 ? "Change" : "Add"} ${label.toLowerCase()}`} onClick={() => go(step)}>
        {paths.length > 0 ? "Change" : "Add"}
      </button>
    </li>
  );
  return (
    <StepFrame title={p.length > 0 ? "Ready to scan" : "Nothing to scan yet"} text={summaryText(p.length, b.length)} onEnter={p.length > 0 ? scan : () => go("projects")}>
      <section className="nd-panel overflow-hidden">
        <div className="nd-panel__head px-4 py-3">
          <h2 className="nd-title">Your folders</h2>
        </div>
        <ul>
          {row("Projects", p, "projects", ProjectFolderPlace)}
          {row("Bounces", b, "bounces", FullPath)}
        </ul>
      </section>
      {p.length === 0 && <p className="text-body text-caution">Quorvelle needs at least a project folder to show anything.</p>}
      <div className="flex flex-col gap-1 text-body text-ink-muted">
        {FOLDER_GUARD ? (
          <>
            <p className="text-ink">{FOLDER_GUARD.summaryLead}</p>
            <p>{FOLDER_GUARD.summaryText}</p>
          </>
        ) : (
          <p>A folder Quorvelle can't read shows “Can't be read” in Settings ▸ Folders, with the reason.</p>
        )}
        <p>Plugins and Live’s User Library need no folder here. Quorvelle finds them in their usual places.</p>
      </div>
      <div className="flex gap-3">
        {p.length === 0 ? (
          <>
            <button type="button" className="nd-btn nd-btn--primary" onClick={() => go("projects")}>
              Choose a project folder
            </button>
            <button type="button" className="nd-btn" disabled>
              Scan
            </button>
          </>
        ) : (
          <>
            <button type="button" className="nd-btn nd-btn--primary" onClick={scan}>
              Scan
            </button>
            <button type="button" className="nd-btn nd-btn--ghost" onClick={() => go(AFTER_BOUNCES)}>
              Back
            </button>
          </>
        )}
      </div>
    </StepFrame>
  );
}

// ---- Scanning, ready, no sets, failure ------------------------------------

function Figure({ label, value, foot, rise }: { label: string; value: ReactNode; foot?: string; rise?: string }) {
  return (
    <div className={`nd-panel flex-1 p-5 ${rise ? "ndx-ready__rise" : ""}`} style={rise ? { ["--ndx-rise-at" as string]: rise } : undefined}>
      <div className="nd-label">{label}</div>
      <div className="nd-kpi__figure mt-2 tabular-nums">{value}</div>
      {foot && <div className="text-body text-ink-muted">{foot}</div>}
    </div>
  );
}

const SO_FAR = "so far";

function ScanningScreen() {
  const { queued, progress, startedAt } = useScanStore();
  const stats = useStatsPolled();
  const [now, setNow] = useState(() => Date.now());
  const [spoken, setSpoken] = useState("");
  const spokenAt = useRef(0);
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  const line = scanningLine(queued, progress, startedAt, now);
  useEffect(() => {
    if (Date.now() - spokenAt.current < 10_000) return;
    spokenAt.current = Date.now();
    setSpoken(line);
  }, [line]);
  const errors = unreadProjectsLine(progress?.errors ?? 0);
  const total = progress && progress.phase !== "discover" ? progress.total : 0;
  const projectsRead = useProjectsRead(progress);
  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5 px-6 pt-[72px] pb-10">
      <h1 className="nd-page-title">Scanning your projects</h1>
      <div className="flex gap-3">
        {/* Projects is this scan's own count: the sets the writer has handled.
            The samples phase counts files, so the figure keeps the last count
            of the parse phase through it. */}
        <Figure label="Projects" value={projectsRead.toLocaleString()} foot={SO_FAR} />
        <Figure label="Plugins" value={(stats.data?.plugins ?? 0).toLocaleString()} foot={SO_FAR} />
        <Figure label="Samples" value={(stats.data?.samples ?? 0).toLocaleString()} foot={SO_FAR} />
      </div>
      <section className="nd-panel flex flex-col gap-3 p-5">
        <div className="text-ink">{line}</div>
        <Meter done={progress?.done ?? 0} total={total} wide={false} />
        <Tooltip label={progress?.current || "…"}>
          <div className="truncate text-body text-ink-muted">{progress?.current ?? ""}</div>
        </Tooltip>
        {errors && <div className="text-body text-caution">{errors}</div>}
        <div>
          <button type="button" className="nd-btn ndx-btn--xs" onClick={() => api.cancelScan().catch((e: unknown) => showError(e))}>
            Stop
          </button>
        </div>
      </section>
      <div className="sr-only" aria-live="polite">
        {spoken}
      </div>
    </div>
  );
}

/** The parse phase's `done`, held through the samples phase that follows it. */
function useProjectsRead(progress: ScanProgress | null): number {
  const last = useRef(0);
  if (progress?.phase === "parse") last.current = progress.done;
  else if (progress === null || progress.phase === "discover") last.current = 0;
  return last.current;
}

function useStatsPolled() {
  const stats = useStats();
  useEffect(() => {
    const t = setInterval(() => void stats.refetch(), 2000);
    return () => clearInterval(t);
  }, [stats]);
  return stats;
}

/** Counts from 0 to the target with an ease-out cubic curve. */
function useCountUp(target: number, delayMs: number, durMs: number): number {
  const [v, setV] = useState(() => (prefersReducedMotion() ? target : 0));
  useEffect(() => {
    if (prefersReducedMotion()) {
      setV(target);
      return;
    }
    let raf = 0;
    const t0 = performance.now() + delayMs;
    const step = (t: number) => {
      const k = Math.min(1, Math.max(0, (t - t0) / durMs));
      setV(Math.round(target * (1 - (1 - k) ** 3)));
      if (k < 1) raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
  }, [target, delayMs, durMs]);
  return v;
}

function CountFigure({ label, target, n }: { label: string; target: number; n: number }) {
  const at = readDuration("--dur-ready-figures-at", 160) * 1000;
  const stagger = readDuration("--dur-ready-stagger", 80) * 1000;
  const dur = readDuration("--dur-count-up", 600) * 1000;
  const v = useCountUp(target, at + (n - 1) * stagger, dur);
  // The tile rises as its figure starts counting.
  return <Figure label={label} value={v.toLocaleString()} rise={`calc(var(--dur-ready-figures-at) + ${n - 1} * var(--dur-ready-stagger))`} />;
}

function SkippedFooter({ roots }: { roots: Parameters<typeof readySkipped>[0] }) {
  const sk = readySkipped(roots);
  if (!sk) return null;
  return (
    <div className="flex flex-col gap-1 text-body text-caution">
      <div className="flex flex-wrap items-center gap-3">
        <span>{sk.text}</span>
        {roots.some((r) => r.reason === "unreadable") && <PrivacySettingsButton />}
      </div>
      {sk.list.length > 0 && (
        <ul className="list-disc pl-5">
          {sk.list.map((l) => (
            <li key={l}>{l}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ReadyMoment() {
  const { status, summary, dismiss } = useScanStore();
  // The figures are the library's after the scan's end: a reply cached while
  // the scan ran would show counts from part of the way through.
  const stats = useQuery({ queryKey: queryKeys.stats, queryFn: api.libraryStats, refetchOnMount: "always" });
  const setPage = useUiStore((s) => s.setPage);
  const startScan = useStartScan();
  const finish = useFirstRunStore((s) => s.finish);
  const stopped = status === "cancelled";
  const s = stats.isFetchedAfterMount ? stats.data : undefined;
  if (!stopped && s && s.projects + s.projects_hidden === 0 && (summary?.failed ?? 0) === 0) {
    return (
      <div className="mx-auto flex w-full max-w-[760px] flex-col px-6 pt-[72px]">
        <EmptyState
          title="No Live sets in that folder"
          body="Quorvelle looked through it and found no Ableton Live sets. Choose the folder where your projects are."
          action={<AddFolderButton label="Add another folder" onAdded={() => startScan(null)} />}
          hint={
            <button
              type="button"
              className="nd-btn nd-btn--ghost"
              onClick={() => {
                dismiss();
                finish();
              }}
            >
              Skip for now
            </button>
          }
          footer={summary && summary.skipped_roots.length > 0 ? <SkippedFooter roots={summary.skipped_roots} /> : undefined}
        />
      </div>
    );
  }
  const leave = (page: "projects" | "samples") => {
    dismiss();
    finish();
    setPage(page);
  };
  const failedLine = unreadProjectsLine(summary?.failed ?? 0);
  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col gap-5 px-6 pt-[72px] pb-10">
      <h1 className="ndx-ready__title ndx-ready__rise">{stopped ? "Scan stopped" : "Your library is ready!"}</h1>
      {stopped && (
        <p className="text-body text-ink-muted">
          Scan again to read the rest.
          {summary && ` ${summary.parsed.toLocaleString()} of ${summary.projects_seen.toLocaleString()} projects read`}
        </p>
      )}
      {s && (
        <div className="flex gap-3">
          <CountFigure label="Projects" target={s.projects ?? summary?.projects_seen ?? 0} n={1} />
          <CountFigure label="Plugins" target={s.plugins} n={2} />
          <CountFigure label="Samples" target={s.samples} n={3} />
        </div>
      )}
      {failedLine && <p className="text-body text-caution">{failedLine}</p>}
      {summary && <SkippedFooter roots={summary.skipped_roots} />}
      <div className="ndx-ready__rise flex flex-wrap gap-3" style={{ ["--ndx-rise-at" as string]: "var(--dur-ready-actions-at)" }}>
        <button type="button" className="nd-btn nd-btn--primary" onClick={() => leave("projects")}>
          Open Projects
        </button>
        <button type="button" className="nd-btn" onClick={() => leave("samples")}>
          Browse samples
        </button>
        <AddFolderButton variant="secondary" label="Add another folder" onAdded={() => startScan(null)} />
      </div>
    </div>
  );
}

function FailureScreen() {
  const { error, dismiss } = useScanStore();
  const startScan = useStartScan();
  const finish = useFirstRunStore((s) => s.finish);
  const unreadable = (error?.skipped_roots ?? []).some((r) => r.reason === "unreadable");
  const again = () => {
    useFirstRunStore.getState().begin();
    startScan(null);
  };
  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col px-6 pt-[72px]">
      <EmptyState
        title="The scan could not finish"
        body={
          <span className="inline-flex items-start gap-2 text-loss">
            <AlertCircle className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
            {failureText(error)}
          </span>
        }
        action={
          unreadable ? (
            <>
              <PrivacySettingsButton primary />
              <button type="button" className="nd-btn" onClick={again}>
                Try again
              </button>
            </>
          ) : (
            <button type="button" className="nd-btn nd-btn--primary" onClick={again}>
              Try again
            </button>
          )
        }
        hint={
          <button
            type="button"
            className="nd-btn nd-btn--ghost"
            onClick={() => {
              dismiss();
              finish();
            }}
          >
            Skip for now
          </button>
        }
      />
    </div>
  );
}
