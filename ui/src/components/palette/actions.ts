// The one vocabulary of actions shared by the native menu, the keyboard
// shortcuts and the command palette, and the dispatcher that carries them out.

import { api } from "../../core/api";
import { useBugReportStore, showError } from "../../core/errors";
import { openDialog } from "../../core/shell";
import { useUiStore } from "../../state/ui";
import { IS_MAC, keyLabel } from "../../core/platform";
import type { ActionContext } from "../frame/AppShell";
import { addRootsInTurn } from "../folders/AddFolderButton";

export { IS_MAC };

export interface ActionDef {
  id: string;
  label: string;
  keywords: string[];
  hint: string | null;
}

const WEB_DOMAIN = "quorvelle.com";

export const ACTIONS: readonly ActionDef[] = [
  { id: "settings", label: "Go to Settings", keywords: ["preferences", "options"], hint: keyLabel("mod+,") },
  { id: "add_folder", label: "Add folder…", keywords: ["import", "watch", "root"], hint: keyLabel("mod+O") },
  { id: "view_projects", label: "Go to Projects", keywords: ["sets", "songs"], hint: keyLabel("mod+1") },
  { id: "view_plugins", label: "Go to Plugins", keywords: ["vst", "au", "devices", "instruments"], hint: keyLabel("mod+2") },
  { id: "view_samples", label: "Go to Samples", keywords: ["audio", "files", "loops"], hint: keyLabel("mod+3") },
  { id: "toggle_inspector", label: "Toggle inspector", keywords: ["panel", "details", "sidebar"], hint: keyLabel("mod+I") },
  { id: "toggle_sidebar", label: "Toggle sidebar", keywords: ["panel", "rail", "collapse", "expand", "navigation"], hint: keyLabel("alt+mod+S") },
  { id: "search", label: "Search", keywords: ["find", "finder"], hint: null },
  { id: "take_tour", label: "Take the tour", keywords: ["walkthrough", "help", "guide", "tutorial", "onboarding", "show me around", "coach"], hint: null },
  { id: "report_bug", label: "Report a bug", keywords: ["bug", "problem", "crash", "broken", "feedback", "support", "issue", "email"], hint: null },
  { id: "contact_support", label: "Contact support", keywords: ["help", "email", "support", "question"], hint: null },
  { id: "join_discord", label: "Join the Discord", keywords: ["discord", "community", "chat", "server", "ideas"], hint: null },
  { id: "open_website", label: "Go to the Quorvelle website", keywords: ["site", "web", "homepage", WEB_DOMAIN], hint: null },
  { id: "open_selected", label: "Open the selected project in Live", keywords: ["ableton", "launch", "open", "set"], hint: keyLabel("mod+Down") },
  { id: "keyboard_shortcuts", label: "Keyboard shortcuts", keywords: ["keys", "hotkeys", "shortcuts", "help"], hint: null },
  { id: "scan", label: "Scan now", keywords: ["refresh", "rescan", "update", "reread"], hint: null },
  { id: "rescan_all", label: "Rebuild (re-read every project)", keywords: ["refresh", "rebuild", "rescan", "everything", "force", "full"], hint: null },
  { id: "play_game", label: "Play the mini game", keywords: ["easter egg", "fun", "jump"], hint: null },
];

const BY_ID = new Map(ACTIONS.map((a) => [a.id, a]));

const PALETTE_ORDER = [
  "scan", "rescan_all", "add_folder", "view_projects", "view_plugins", "view_samples", "settings", "take_tour",
  "report_bug", "contact_support", "join_discord", "toggle_inspector", "toggle_sidebar", "open_selected", "play_game",
];

/** The palette's commands in list order for the current switches. */
export function paletteCommands(opts: { showMiniGame: boolean; discord: boolean; support?: boolean }): ActionDef[] {
  return PALETTE_ORDER.filter(
    (id) => (id !== "play_game" || opts.showMiniGame) && (id !== "join_discord" || opts.discord) && (id !== "contact_support" || opts.support === true),
  ).map((id) => BY_ID.get(id)!);
}

/** What the dispatcher needs of the tour, which plugs itself in here. */
export interface TourHooks {
  isOpen: () => boolean;
  start: () => void;
}
let tour: TourHooks = { isOpen: () => false, start: () => {} };
export function setTourHooks(hooks: TourHooks) {
  tour = hooks;
}

function isTextField(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit", "range", "color", "file"].includes(el.type);
}

const ADD_FOLDER_TITLE = "Choose folders that contain Ableton projects";

async function addFolders(ctx: ActionContext) {
  const paths = await openDialog({ title: ADD_FOLDER_TITLE, directory: true, multiple: true });
  if (!paths || paths.length === 0) return;
  // A refusal is shown and stops the rest; what was added before it is listed and scanned.
  const added = await addRootsInTurn(paths, null);
  if (added.length === 0) return;
  ctx.invalidate();
  ctx.startScan();
}

const guard = (p: Promise<unknown>) => p.then(() => undefined).catch((e: unknown) => showError(e));

/**
 * Carries out one action id. Unknown ids are ignored; failures of the
 * commands behind an action are shown, never thrown.
 */
export async function runAction(rawId: string, ctx: ActionContext): Promise<void> {
  const id = rawId === "find" ? "search" : rawId;
  if (!BY_ID.has(id)) return;
  if (tour.isOpen() && id !== "take_tour") return;
  const ui = useUiStore.getState();
  if (id === "search") {
    ui.setPaletteOpen(true);
    return;
  }
  ui.setPaletteOpen(false);
  try {
    switch (id) {
      case "settings":
        return ui.setPage("settings");
      case "view_projects":
        return ui.setPage("projects");
      case "view_plugins":
        return ui.setPage("plugins");
      case "view_samples":
        return ui.setPage("samples");
      case "toggle_inspector":
        return ui.setInspectorOpen(!ui.inspectorOpen);
      case "toggle_sidebar":
        return ui.setSidebarCollapsed(!ui.sidebarCollapsed);
      case "take_tour":
        if (!ctx.flow) tour.start();
        return;
      case "report_bug":
        return useBugReportStore.getState().openReport();
      case "contact_support":
        return await guard(api.shopOpen("support"));
      case "join_discord":
        return await guard(api.shopOpen("discord"));
      case "open_website":
        return await guard(api.shopOpen("website"));
      case "keyboard_shortcuts":
        return await guard(api.docsOpen("keyboard_shortcuts"));
      case "open_selected": {
        const el = document.activeElement;
        if (isTextField(el)) {
          const end = el.value.length;
          el.setSelectionRange(end, end);
          return;
        }
        window.dispatchEvent(new Event("quorvelle:open-selected"));
        return;
      }
      case "scan":
        return ctx.startScan();
      case "rescan_all":
        return ctx.startScan(true);
      case "add_folder":
        return await addFolders(ctx);
      case "play_game":
        return ui.setGameLargeOpen(true);
    }
  } catch (e) {
    showError(e);
  }
}

/** A key press in the frame's terms: the command key is Ctrl here. */
export function hasMod(e: KeyboardEvent): boolean {
  return IS_MAC ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
}

/** The frame's shortcut for a key press, or null. */
export function shortcutFor(e: KeyboardEvent): string | null {
  if (!hasMod(e)) return null;
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.altKey) return e.code === "KeyS" && !e.shiftKey ? "toggle_sidebar" : null;
  if (e.shiftKey) return null;
  switch (k) {
    case "1":
      return "view_projects";
    case "2":
      return "view_plugins";
    case "3":
      return "view_samples";
    case ",":
      return "settings";
    case "i":
      return "toggle_inspector";
    default:
      return null;
  }
}

/** The palette's own toggle: the command key with K or F. */
export function isPaletteToggle(e: KeyboardEvent): boolean {
  if (!hasMod(e) || e.altKey || e.shiftKey) return false;
  const k = e.key.toLowerCase();
  return k === "k" || k === "f";
}
