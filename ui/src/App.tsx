import { useCallback, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { api } from "./core/api";
import { refreshLibraryViews } from "./core/cache";
import { showError } from "./core/errors";
import { useRoots, useStats } from "./core/hooks";
import { AppShell } from "./components/frame/AppShell";
import { FirstRunPlaceholder, InspectorPlaceholder, PagePlaceholder } from "./pages/Placeholder";
import { useUiStore, type UiState } from "./state/ui";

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

const TITLES: Record<string, string> = {
  projects: "Projects",
  plugins: "Plugins",
  samples: "Samples",
  presets: "Presets",
  collections: "Collections",
  review: "Review",
  playlist: "Playlist",
  settings: "Settings",
};

function inspectorFor(s: Pick<UiState, "page" | "playlistTab" | "selectedProjectId" | "selectedPluginId" | "selectedSampleId" | "selectedPresetId">) {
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

export function App() {
  const qc = useQueryClient();
  const page = useUiStore((s) => s.page);
  const inspectorKey = useUiStore(inspectorFor);
  const roots = useRoots("projects");
  const stats = useStats();
  const [scanning, setScanning] = useState(false);
  const lib = libraryState(roots, stats);

  // The user-scan store and its progress bar arrive with the folder set-up;
  // until then the Scan button starts a scan and refreshes when it ends.
  const startScan = useCallback(() => {
    if (scanning) return;
    setScanning(true);
    api
      .startScan(null, false, () => {})
      .catch((e: unknown) => showError(e))
      .finally(() => {
        setScanning(false);
        void refreshLibraryViews(qc);
      });
  }, [scanning, qc]);

  let flow = false;
  let main;
  if (page === "projects" && lib === "empty") {
    flow = true;
    main = <FirstRunPlaceholder />;
  } else if (page === "projects" && lib === "unknown") {
    flow = true;
    main = null;
  } else {
    main = <PagePlaceholder key={page} title={TITLES[page] ?? "Settings"} />;
  }

  return (
    <AppShell
      main={main}
      inspector={inspectorKey !== null ? <InspectorPlaceholder /> : undefined}
      inspectorKey={inspectorKey ?? page}
      onScan={startScan}
      scanning={scanning}
      flow={flow}
    />
  );
}
