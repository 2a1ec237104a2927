import { IS_MAC, keyLabel } from "../../core/platform";
import { PanelLeft, PanelRight, RefreshCw, Search } from "lucide-react";
import { useUiStore } from "../../state/ui";
import { Tooltip } from "../ui/Tooltip";
import { TopBarVisualizer } from "./TopBarVisualizer";
import { ZuvirButton } from "../zuvir/ZuvirButton";
import { CrateDigButton } from "../crateDig/CrateDigButton";

export function TopBar({ scanning, onScan }: { scanning: boolean; onScan: () => void }) {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const setCollapsed = useUiStore((s) => s.setSidebarCollapsed);
  const inspectorOpen = useUiStore((s) => s.inspectorOpen);
  const setInspectorOpen = useUiStore((s) => s.setInspectorOpen);
  const setPaletteOpen = useUiStore((s) => s.setPaletteOpen);
  const page = useUiStore((s) => s.page);
  return (
    <div className="nd-topbar ndx-topbar--flush shrink-0" data-drag-region="deep" data-wheel-topbar="">
      <Tooltip label="Toggle sidebar">
        <button
          type="button"
          className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm"
          aria-label="Toggle sidebar"
          aria-pressed={!collapsed}
          onClick={() => setCollapsed(!collapsed)}
        >
          <PanelLeft aria-hidden="true" />
        </button>
      </Tooltip>
      <button
        type="button"
        className="nd-search flex items-center gap-2 text-left text-ink-muted"
        style={{ width: 360, minWidth: 180, maxWidth: "40%" }}
        aria-label="Search"
        aria-keyshortcuts={IS_MAC ? "Meta+K Meta+F" : "Control+K Control+F"}
        data-tour="search"
        onClick={() => setPaletteOpen(true)}
      >
        <Search className="size-4 shrink-0" aria-hidden="true" />
        <span className="flex-1 truncate">Search library and settings…</span>
        <kbd className="nd-kbd">{keyLabel("mod+K")}</kbd>
      </button>
      <TopBarVisualizer />
      <div className="ml-auto flex items-center gap-2">
        {page === "projects" && <CrateDigButton />}
        <ZuvirButton />
        <button
          type="button"
          className="nd-btn nd-btn--sm"
          data-tour="scan"
          disabled={scanning}
          onClick={onScan}
        >
          <RefreshCw className={scanning ? "spin" : undefined} aria-hidden="true" />
          {scanning ? "Scanning…" : "Scan"}
        </button>
        <Tooltip label="Toggle inspector">
          <button
            type="button"
            className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm"
            aria-label="Toggle inspector"
            aria-pressed={inspectorOpen}
            onClick={() => setInspectorOpen(!inspectorOpen)}
          >
            <PanelRight aria-hidden="true" />
          </button>
        </Tooltip>
      </div>
    </div>
  );
}
