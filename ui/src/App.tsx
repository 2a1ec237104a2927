import { lazy, Suspense, useCallback } from "react";
import { useRoots, useStats } from "./core/hooks";
import { AppShell, useInspected } from "./components/frame/AppShell";
import { FirstRunFlow } from "./components/folders/FirstRunFlow";
import { useStartScan } from "./components/folders/useStartScan";
import { ProjectInspector } from "./pages/projects/ProjectInspector";
import { ProjectsPage } from "./pages/projects/ProjectsPage";
import { useFirstRunStore, useScanStore } from "./state/scan";
import { useUiStore, type Page, type UiState } from "./state/ui";

// The first page is Projects (or the first run): every other page and
// inspector loads when first shown, so the first load reads only what it draws.
const CollectionsPage = lazy(async () => ({ default: (await import("./pages/collections/CollectionsPage")).CollectionsPage }));
const PlaylistPage = lazy(async () => ({ default: (await import("./pages/playlist/PlaylistPage")).PlaylistPage }));
const PluginInspector = lazy(async () => ({ default: (await import("./pages/plugins/PluginInspector")).PluginInspector }));
const PluginsPage = lazy(async () => ({ default: (await import("./pages/plugins/PluginsPage")).PluginsPage }));
const PresetInspector = lazy(async () => ({ default: (await import("./pages/presets/PresetInspector")).PresetInspector }));
const PresetsPage = lazy(async () => ({ default: (await import("./pages/presets/PresetsPage")).PresetsPage }));
const ReviewPage = lazy(async () => ({ default: (await import("./pages/review/ReviewPage")).ReviewPage }));
const SettingsPage = lazy(async () => ({ default: (await import("./pages/settings/SettingsPage")).SettingsPage }));
const SampleInspector = lazy(async () => ({ default: (await import("./pages/samples/SampleInspector")).SampleInspector }));
const SamplesPage = lazy(async () => ({ default: (await import("./pages/samples/SamplesPage")).SamplesPage }));

const inspectorKeyOf = (s: UiState) => inspectorFor(s) ?? s.page;

export type LibraryState = "empty" | "full" | "unreadable" | "unknown";

/** Whether the library holds anything: folders of projects, or projects (hidden ones too). */
export function libraryState(
  roots: { data?: unknown[]; isError: boolean },
  stats: { data?: { projects: number; projects_hidden: number }; isError: boolean },
): LibraryState {
  if ((roots.data && roots.data.length > 0) || (stats.data && stats.data.projects + stats.data.projects_hidden > 0)) return "full";
  if ((roots.isError && !roots.data) || (stats.isError && !stats.data)) return "unreadable";
  if (roots.data && stats.data) return "empty";
  return "unknown";
}

/** The page drawn for every page but Projects, whose frame depends on the library's state. */
const PAGE_VIEWS: Record<Exclude<Page, "projects">, () => React.ReactNode> = {
  plugins: () => <PluginsPage />,
  presets: () => <PresetsPage />,
  settings: () => <SettingsPage />,
  samples: () => <SamplesPage />,
  review: () => <ReviewPage />,
  playlist: () => <PlaylistPage />,
  collections: () => <CollectionsPage />,
};

/** The inspector's content key: a new selection swaps the content in. */
export function inspectorFor(s: Pick<UiState, "page" | "playlistTab" | "selectedProjectId" | "selectedPluginId" | "selectedSampleId" | "selectedPresetId">) {
  const sel: Record<string, number | null> = {
    projects: s.selectedProjectId,
    plugins: s.selectedPluginId,
    samples: s.selectedSampleId,
    presets: s.selectedPresetId,
  };
  if (s.page in sel) return `${s.page}:${sel[s.page] ?? "none"}`;
  if (s.page === "playlist") return `playlist:${s.playlistTab}:${sel[s.playlistTab] ?? "none"}`;
  return null;
}

/** The inspector of the kind the page shows. It alone follows the selection, as its panel does. */

function PageInspector({ inspecting }: { inspecting: string }) {
  const selectedProjectId = useInspected(useUiStore((s) => s.selectedProjectId));
  const selectedPluginId = useInspected(useUiStore((s) => s.selectedPluginId));
  const selectedPresetId = useInspected(useUiStore((s) => s.selectedPresetId));
  const selectedSampleId = useInspected(useUiStore((s) => s.selectedSampleId));
  return inspecting === "projects" ? (
    <ProjectInspector id={selectedProjectId} />
  ) : inspecting === "plugins" ? (
    <Suspense fallback={null}>
      <PluginInspector id={selectedPluginId} />
    </Suspense>
  ) : inspecting === "presets" ? (
    <Suspense fallback={null}>
      <PresetInspector id={selectedPresetId} />
    </Suspense>
  ) : (
    <Suspense fallback={null}>
      <SampleInspector id={selectedSampleId} />
    </Suspense>
  );
}

// The frame re-renders with the page, never with the selection.
const hasInspectorOf = (s: UiState) => inspectorFor(s) !== null;

export function App() {
  const page = useUiStore((s) => s.page);
  const hasInspector = useUiStore(hasInspectorOf);
  const playlistTab = useUiStore((s) => s.playlistTab);
  // The playlist page shows the inspector of the kind it lists.
  const inspecting = page === "playlist" ? playlistTab : page;
  const firstRun = useFirstRunStore((s) => s.active);
  const scanning = useScanStore((s) => s.status === "running");
  const start = useStartScan();
  const startScan = useCallback(() => start(null), [start]);
  const onProjects = page === "projects";
  const roots = useRoots("projects", onProjects);
  const stats = useStats(onProjects);
  const lib = libraryState(roots, stats);

  let flow = false;
  let main;
  if (firstRun || (onProjects && lib === "empty")) {
    flow = true;
    main = <FirstRunFlow />;
  } else if (onProjects && lib === "unknown") {
    flow = true;
    main = null;
  } else if (onProjects) {
    main = <ProjectsPage />;
  } else {
    main = PAGE_VIEWS[page]();
  }

  return (
    <AppShell
      main={<Suspense fallback={null}>{main}</Suspense>}
      inspector={flow || !hasInspector ? undefined : <PageInspector inspecting={inspecting} />}
      inspectorKey={inspectorKeyOf}
      onScan={startScan}
      scanning={scanning}
      flow={flow}
    />
  );
}
