import { lazy, Suspense, useEffect, useLayoutEffect, useRef, useDeferredValue, useState, type ReactNode, type RefObject } from "react";
import { useSettled } from "../../core/useDebounced";
import { useQueryClient } from "@tanstack/react-query";
import { refreshLibraryViews } from "../../core/cache";
import { useAnalysisStatus, useBackgroundStatus, useBounceWatchStatus, useStats } from "../../core/hooks";
import { answerQuitRequests } from "../../core/pendingWrites";
import { listen } from "../../core/shell";
import { drawsTitleBand } from "../../core/platform";
import { useLayoutShiftStore } from "../../state/layoutShift";
import { ZOOM, useUiStore, type UiState } from "../../state/ui";
import { readPixels } from "../../theme/tokens";
import { ScanSummaryBar } from "../folders/ScanSummaryBar";
import { DownloadConfirmDialog, DownloadStrip } from "../downloads/Downloads";
import { useStartScan } from "../folders/useStartScan";
import { CommandPalette } from "../palette/CommandPalette";
import { runAction, shortcutFor } from "../palette/actions";
import { BugReportDialog } from "../support/BugReportDialog";
import { AdoptionNotice, CrashNotice, MoveToApplicationsPrompt } from "../support/Notices";
import { UpdateOfferDialog } from "../support/UpdateOfferDialog";
import { ZuvirOverlay } from "../zuvir/ZuvirOverlay";
import { TourOffer } from "../tour/TourOffer";
import { useBackgroundCatalogueRefresh } from "../../pages/collections/actions";
import { BounceMatchOffer } from "../bounces/BounceMatchOffer";
import { useBounceDialogs } from "../bounces/actions";
import { TourOverlay } from "../tour/TourOverlay";
import { GameDialog } from "../game/GameDialog";
import { useCrateDigStore } from "../crateDig/store";
import { useUpdateChecks } from "../../state/updates";
import { InspectorPanel } from "./InspectorPanel";
import { RescanBar } from "./RescanBar";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { TopBar } from "./TopBar";

export interface ActionContext {
  /** Starts a scan of every folder; forced re-reads every project. */
  startScan: (force?: boolean) => void;
  invalidate: () => void;
  flow: boolean;
}

/** The one dispatcher of action ids (menu, shortcuts, palette) plugs in here. */
export type RunAction = (id: string, ctx: ActionContext) => void;

let runActionImpl: RunAction = (id, ctx) => void runAction(id, ctx);
export function setRunAction(f: RunAction) {
  runActionImpl = f;
}

/** True only for the first frame drawn after the page loaded. */
function useBootReveal(): boolean {
  const [boot, setBoot] = useState(true);
  useEffect(() => {
    const t = setTimeout(() => setBoot(false), 1200);
    return () => clearTimeout(t);
  }, []);
  return boot;
}

/** Records layout shifts when the sidebar or the inspector changes width. */
function useLayoutShifts(hasInspector: boolean) {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const inspectorOpen = useUiStore((s) => s.inspectorOpen);
  const inspectorWidth = useUiStore((s) => s.inspectorWidth);
  const begin = useLayoutShiftStore((s) => s.begin);
  const prev = useRef({ collapsed, inspectorOpen });
  useLayoutEffect(() => {
    const p = prev.current;
    if (p.collapsed !== collapsed) {
      const d = readPixels("--sidebar-w-full", 256) - readPixels("--sidebar-w-rail", 56);
      begin(collapsed ? d : -d, "--dur-reveal-panel", "sidebar");
    }
    if (p.inspectorOpen !== inspectorOpen && hasInspector) {
      if (inspectorOpen) begin(-inspectorWidth, "--dur-reveal-panel", "inspector");
      else begin(inspectorWidth, "--dur-reveal-exit", "inspector");
    }
    prev.current = { collapsed, inspectorOpen };
  }, [collapsed, inspectorOpen, inspectorWidth, hasInspector, begin]);
}

// Parts the first page never shows load when first asked for, and stay
// mounted after, so that their closing runs as before.
const UnlinkedBouncesDialog = lazy(async () => ({ default: (await import("../bounces/UnlinkedBouncesDialog")).UnlinkedBouncesDialog }));
const LinkToProjectDialog = lazy(async () => ({ default: (await import("../bounces/LinkToProjectDialog")).LinkToProjectDialog }));
const CrateDig = lazy(async () => ({ default: (await import("../crateDig/CrateDig")).CrateDig }));

function OnceAsked({ asked, children }: { asked: boolean; children: ReactNode }) {
  const [mounted, setMounted] = useState(asked);
  if (asked && !mounted) setMounted(true);
  return mounted ? <Suspense fallback={null}>{children}</Suspense> : null;
}

/** The menu's actions, the quit's wait for pending writes and the frame's own keys. */
function useFrameBindings(ctxRef: RefObject<ActionContext>) {
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    listen<string>("quorvelle:menu", (id) => runActionImpl(id, ctxRef.current))
      .then((u) => (gone ? u() : (off = u)))
      .catch(() => {
        // Without the menu event the shortcuts still work.
      });
    return () => {
      gone = true;
      off?.();
    };
  }, [ctxRef]);

  // The quit waits for the page's pending writes: answered here, for every page.
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    answerQuitRequests()
      .then((u) => (gone ? u() : (off = u)))
      .catch(() => {
        // Without the event the quit still ends after its wait.
      });
    return () => {
      gone = true;
      off?.();
    };
  }, [ctxRef]);

  // The frame's own bindings, also inside text fields, not while the palette is open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || ctxRef.current.flow) return;
      const ui = useUiStore.getState();
      if (e.key === "Escape") {
        const t = e.target as HTMLElement | null;
        if (ui.paletteOpen || t?.closest("input, textarea, select, [contenteditable=true], [role=dialog]")) return;
        ui.selectProject(null);
        ui.selectPlugin(null);
        ui.selectSample(null);
        ui.selectPreset(null);
        return;
      }
      const id = shortcutFor(e);
      if (!id || ui.paletteOpen) return;
      e.preventDefault();
      runActionImpl(id, ctxRef.current);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ctxRef]);
}

function useTextZoom(textScale: keyof typeof ZOOM) {
  useEffect(() => {
    const root = document.documentElement;
    const z = ZOOM[textScale];
    root.style.setProperty("--ui-zoom", String(z));
    root.style.zoom = String(z);
  }, [textScale]);
}

/** The frame's dialogs and overlays, none of them in a browser flow's bare page. */
function FrameDialogs({ ctx }: { ctx: () => ActionContext }) {
  const trayAsked = useBounceDialogs((s) => s.tray !== null);
  const linkAsked = useBounceDialogs((s) => s.link !== null);
  const digAsked = useCrateDigStore((s) => s.open);
  return (
    <>
      <CommandPalette flow={false} ctx={ctx} />
      <UpdateOfferDialog />
      <TourOffer />
      <BounceMatchOffer />
      <OnceAsked asked={trayAsked}>{<UnlinkedBouncesDialog />}</OnceAsked>
      <OnceAsked asked={linkAsked}>{<LinkToProjectDialog />}</OnceAsked>
      <TourOverlay />
      <GameDialog />
      <OnceAsked asked={digAsked}>{<CrateDig />}</OnceAsked>
    </>
  );
}

/**
 * What the inspector shows follows the selection a step behind (a key that
 * moves the selection is handled, and its row heard, first) and, of a quick
 * run of selections (keys held or pressed fast, quick clicks), only the one
 * the run ends on: a panel drawn, and its reads asked, for each row passed
 * would keep the page and the core busy long after the last key.
 */
const INSPECT_SETTLE_MS = 120;
export const useInspected = <T,>(value: T): T => useDeferredValue(useSettled(value, INSPECT_SETTLE_MS));

/** The inspector panel, its content keyed by the selection it shows. */
function InspectorSlot({ contentKey, children }: { contentKey: (s: UiState) => string; children: ReactNode }) {
  const key = useInspected(useUiStore(contentKey));
  return <InspectorPanel contentKey={key}>{children}</InspectorPanel>;
}

/** The sidebar, the top bars, the page beside its inspector, and the strips below. */
function FrameBody({
  main,
  inspector,
  inspectorKey,
  onScan,
  scanning,
  boot,
  stale,
}: {
  main: ReactNode;
  inspector?: ReactNode;
  inspectorKey: (s: UiState) => string;
  onScan: () => void;
  scanning: boolean;
  boot: boolean;
  stale: number;
}) {
  return (
    <div className="nd-shell ndx-shell--window flex min-h-0 flex-1 !grid-cols-[auto_minmax(0,1fr)]" data-wheel-shell="" data-tour-frame="">
      <ZuvirOverlay />
      <Sidebar boot={boot} />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar scanning={scanning} onScan={onScan} />
        <AdoptionNotice />
        <RescanBar stale={stale} scanning={scanning} onScan={onScan} />
        <div className="flex min-h-0 flex-1">
          <main className="min-w-0 flex-1 overflow-hidden">{main}</main>
          {inspector !== undefined && <InspectorSlot contentKey={inspectorKey}>{inspector}</InspectorSlot>}
        </div>
        <ScanSummaryBar />
        <DownloadStrip />
      </div>
      <DownloadConfirmDialog />
    </div>
  );
}

export function AppShell({
  main,
  inspector,
  inspectorKey,
  onScan,
  scanning,
  flow,
}: {
  main: ReactNode;
  inspector?: ReactNode;
  /** The inspector's content key from the interface state: a new key swaps the content in. */
  inspectorKey: (s: UiState) => string;
  onScan: () => void;
  scanning: boolean;
  flow: boolean;
}) {
  const qc = useQueryClient();
  const density = useUiStore((s) => s.density);
  const textScale = useUiStore((s) => s.textScale);
  const shift = useLayoutShiftStore();
  const stats = useStats(!flow);
  const boot = useBootReveal();
  const hasInspector = inspector !== undefined;
  useLayoutShifts(hasInspector);

  // The polls the frame keeps alive while it is shown.
  useBackgroundStatus();
  useBackgroundCatalogueRefresh();
  useAnalysisStatus();
  useBounceWatchStatus();
  useUpdateChecks();

  const start = useStartScan();
  const ctxRef = useRef<ActionContext>({ startScan: onScan, invalidate: () => {}, flow });
  ctxRef.current = {
    startScan: (force) => start(null, force === true),
    invalidate: () => void refreshLibraryViews(qc),
    flow,
  };

  useFrameBindings(ctxRef);

  useTextZoom(textScale);

  const densityClass = density === "compact" ? "density-compact" : density === "comfortable" ? "density-comfortable" : "";

  return (
    <div
      className={`flex h-full flex-col bg-titlebar ${densityClass}`}
      data-layout-shifting={shift.active ? "true" : undefined}
      style={shift.active ? ({ ["--dur-layout-shift" as string]: `var(${shift.durationVar})` } as React.CSSProperties) : undefined}
    >
      {drawsTitleBand() && <TitleBar flow={flow} boot={boot} />}
      {!flow && <FrameDialogs ctx={() => ctxRef.current} />}
      <CrashNotice />
      <MoveToApplicationsPrompt />
      <BugReportDialog />
      {flow ? (
        <main className="nd-shell ndx-shell--window flex min-h-0 flex-1 !grid-cols-1">{main}</main>
      ) : (
        <FrameBody main={main} inspector={inspector} inspectorKey={inspectorKey} onScan={onScan} scanning={scanning} boot={boot} stale={stats.data?.stale_projects ?? 0} />
      )}
    </div>
  );
}
