import { useRef, type KeyboardEvent } from "react";
import { ArrowUpCircle, Boxes, FolderKanban, Layers, Plug, Settings, SlidersHorizontal, AudioWaveform } from "lucide-react";
import { useStats, useVersionLine } from "../../core/hooks";
import { useUiStore } from "../../state/ui";
import { useUpdateStore } from "../../state/updates";
import { PlayButton } from "../game/GameDialog";
import { Tooltip } from "../ui/Tooltip";
import { accessibleNavName, listKindOf, NAV_ITEMS, sectionOf, type NavPage } from "./nav";
import { PlaylistDialogHost, RailPlaylists, SidebarPlaylists } from "./PlaylistSections";

const ICONS: Record<NavPage, typeof Boxes> = {
  projects: FolderKanban,
  plugins: Plug,
  samples: AudioWaveform,
  presets: SlidersHorizontal,
  collections: Layers,
};

const numberFormat = new Intl.NumberFormat();

/** Moves the focus to the current row of the list on the page, if any. */
export function focusCurrentRow(): boolean {
  const row = document.querySelector<HTMLElement>('[data-list-row][aria-selected="true"], [data-list-row]');
  if (!row) return false;
  row.focus();
  return true;
}

export function Sidebar({ boot }: { boot: boolean }) {
  const page = useUiStore((s) => s.page);
  const section = useUiStore(sectionOf);
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const version = useVersionLine();
  const setPage = useUiStore((s) => s.setPage);
  const stats = useStats();
  const listRef = useRef<HTMLUListElement>(null);
  const updateWaiting = useUpdateStore((s) => s.found !== null && !s.open);
  const reopenUpdate = useUpdateStore((s) => s.reopen);
  const showGame = useUiStore((s) => s.showMiniGame);
  const listKind = listKindOf(section);

  function onKeyDown(e: KeyboardEvent<HTMLUListElement>) {
    const items = [...(listRef.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
    const i = items.indexOf(document.activeElement as HTMLButtonElement);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = items[(i + (e.key === "ArrowDown" ? 1 : -1) + items.length) % items.length];
      next?.focus();
    } else if (e.key === "ArrowRight") {
      if (focusCurrentRow()) e.preventDefault();
    }
  }

  const item = (p: NavPage | "settings", label: string, Icon: typeof Boxes, count: number | undefined, i: number) => {
    const current = page === p;
    // An open playlist is marked by its own row below; its kind's page is not
    // also lit, or two places would claim to be where the producer is.
    const inSection = section === p && page !== "playlist";
    const button = (
      <button
        type="button"
        className={`nd-nav-item ndx-nav-item ${boot ? "reveal-boot-side" : ""} ${collapsed ? "justify-center !px-0" : ""}`}
        style={{ ["--boot-i" as string]: i }}
        aria-current={current ? "page" : inSection ? "true" : undefined}
        aria-label={accessibleNavName(label, count)}
        data-tour={p === "plugins" || p === "samples" ? "ranked" : undefined}
        onClick={() => setPage(p)}
      >
        <Icon className="size-4 shrink-0" aria-hidden="true" />
        {!collapsed && <span className="truncate">{label}</span>}
        {!collapsed && count !== undefined && (
          <span className="nd-nav-item__end num text-label">{numberFormat.format(count)}</span>
        )}
      </button>
    );
    return (
      <li key={p}>
        {collapsed ? (
          <Tooltip label={label} side="right">
            {button}
          </Tooltip>
        ) : (
          button
        )}
      </li>
    );
  };

  return (
    <nav
      className={`nd-sidebar h-full overflow-hidden ${collapsed ? "ndx-sidebar--rail" : ""}`}
      style={{
        width: collapsed ? "var(--sidebar-w-rail)" : "var(--sidebar-w-full)",
        transition: "width var(--dur-reveal-panel) var(--ease-overlay), padding var(--dur-reveal-panel) var(--ease-overlay)",
        paddingTop: 12,
      }}
      data-testid="sidebar"
    >
      <ul ref={listRef} aria-label="Sections" className="flex flex-col gap-1" data-tour="nav" onKeyDown={onKeyDown}>
        {NAV_ITEMS.map((n, i) => item(n.page, n.label, ICONS[n.page], n.count && stats.data ? (stats.data[n.count] as number) : undefined, i))}
      </ul>
      {listKind && !collapsed && <SidebarPlaylists kind={listKind} />}
      {listKind && collapsed && (
        <ul className="flex flex-col">
          <li>
            <RailPlaylists kind={listKind} />
          </li>
        </ul>
      )}
      <PlaylistDialogHost />
      <div className="mt-auto flex flex-col gap-2">
        {showGame && <PlayButton collapsed={collapsed} />}
        {updateWaiting && (
          <button type="button" className="nd-nav-item ndx-nav-item text-progress" onClick={reopenUpdate} aria-label="Update available">
            <ArrowUpCircle className="size-4 shrink-0" aria-hidden="true" />
            {!collapsed && <span className="truncate">Update available</span>}
          </button>
        )}
        {!collapsed && (
          <p className="px-3 text-label text-ink-faint" data-testid="app-version">
            {version ?? "\u00a0"}
          </p>
        )}
        <ul className="flex flex-col">{item("settings", "Settings", Settings, undefined, NAV_ITEMS.length)}</ul>
      </div>
    </nav>
  );
}
