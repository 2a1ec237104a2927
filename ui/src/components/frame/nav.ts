import type { StatsDto } from "../../core/dto";
import type { ListKind, Page, UiState } from "../../state/ui";

export type NavPage = "projects" | "plugins" | "samples" | "presets" | "collections";

export const NAV_ITEMS: { page: NavPage; label: string; count?: keyof StatsDto }[] = [
  { page: "projects", label: "Projects", count: "projects" },
  { page: "plugins", label: "Plugins", count: "plugins" },
  { page: "samples", label: "Samples", count: "samples" },
  { page: "presets", label: "Presets", count: "presets" },
  { page: "collections", label: "Collections" },
];

/** The navigation item a page belongs to. */
export function sectionOf(s: Pick<UiState, "page" | "playlistTab">): Page {
  if (s.page === "playlist") return s.playlistTab;
  if (s.page === "review") return "samples";
  return s.page;
}

export function accessibleNavName(label: string, count: number | undefined): string {
  return count === undefined ? label : `${label} (${count})`;
}

/** The list kind whose playlists the sidebar shows for a section, if any. */
export function listKindOf(section: Page): ListKind | null {
  return section === "projects" || section === "plugins" || section === "samples" || section === "presets" ? section : null;
}
