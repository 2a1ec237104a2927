// Row menus of the list pages and the pure parts of row keyboard handling.

import { IS_MAC, REVEAL } from "../../core/platform";

export type MenuEntry =
  | { type: "separator" }
  | { type: "playlist"; label: string }
  | { type: "item"; id: string; label: string; disabled?: boolean; destructive?: boolean; shortcut?: string };

export interface PlaylistTarget {
  kind: "projects" | "samples" | "plugins" | "presets";
  entityId: number;
  label: string;
}

export interface RowMenu {
  entries: MenuEntry[];
  playlist: PlaylistTarget | null;
  onAction: (id: string) => void;
}

const SEP: MenuEntry = { type: "separator" };
const PLAYLIST: MenuEntry = { type: "playlist", label: "Add to playlist" };
const item = (id: string, label: string, extra: Partial<Extract<MenuEntry, { type: "item" }>> = {}): MenuEntry => ({
  type: "item",
  id,
  label,
  ...extra,
});

export const OPEN_PROJECT_ACCELERATOR = "CmdOrCtrl+Down";

export function projectMenuEntries(
  p: { status: string; main_set_path: string | null; finished: boolean; hidden: boolean },
  selected: boolean,
): MenuEntry[] {
  const canOpen = p.status === "cloud_only" || p.main_set_path !== null;
  return [
    item("open", "Open in Live", { disabled: !canOpen, ...(selected ? { shortcut: OPEN_PROJECT_ACCELERATOR } : {}) }),
    SEP,
    PLAYLIST,
    item("finished", p.finished ? "Unmark finished" : "Mark finished"),
    item("hide", p.hidden ? "Unhide" : "Hide"),
    SEP,
    item("reveal", REVEAL),
    item("copy", "Copy path"),
  ];
}

export function sampleMenuEntries(s: { resolved_path: string | null; exists_on_disk: boolean | null }): MenuEntry[] {
  const noPath = s.resolved_path === null;
  return [
    item("play", "Play", { disabled: noPath || s.exists_on_disk === false }),
    SEP,
    PLAYLIST,
    SEP,
    item("reveal", REVEAL, { disabled: noPath }),
    item("copy", "Copy path", { disabled: noPath }),
  ];
}

export function pluginMenuEntries(p: { is_native: boolean }): MenuEntry[] {
  return [item("reveal", REVEAL, { disabled: p.is_native }), item("vendor", "Vendor page", { disabled: p.is_native }), SEP, PLAYLIST];
}

export function presetMenuEntries(p: { resolved_path: string | null; file_state: string; plugin_key: string | null }): MenuEntry[] {
  return [
    item("reveal", REVEAL, { disabled: p.resolved_path === null || p.file_state !== "on_disk" }),
    item("serum", "Copy to Serum…", { disabled: !(p.plugin_key ?? "").toLowerCase().includes("serum") }),
    SEP,
    PLAYLIST,
  ];
}

export function chainMenuEntries(installed: boolean): MenuEntry[] {
  return installed ? [item("remove", "Remove", { destructive: true }), SEP, item("reveal", REVEAL)] : [item("install", "Install")];
}

// Each modifier: its order, its Mac glyph and aria name, and its name and aria
// name elsewhere, where the command key is Ctrl and ⌘ is the Super key.
const MODS: Record<string, [number, string, string, string, string]> = {
  ctrl: [0, "⌃", "Control", "Ctrl", "Control"],
  control: [0, "⌃", "Control", "Ctrl", "Control"],
  alt: [1, "⌥", "Alt", "Alt", "Alt"],
  option: [1, "⌥", "Alt", "Alt", "Alt"],
  shift: [2, "⇧", "Shift", "Shift", "Shift"],
  cmdorctrl: [3, "⌘", "Meta", "Ctrl", "Control"],
  commandorcontrol: [3, "⌘", "Meta", "Ctrl", "Control"],
  cmd: [3, "⌘", "Meta", "Super", "Meta"],
  command: [3, "⌘", "Meta", "Super", "Meta"],
  super: [3, "⌘", "Meta", "Super", "Meta"],
};
// Each key: its Mac glyph, its aria name and its name elsewhere.
const KEYS: Record<string, [string, string, string]> = {
  down: ["↓", "ArrowDown", "↓"],
  up: ["↑", "ArrowUp", "↑"],
  left: ["←", "ArrowLeft", "←"],
  right: ["→", "ArrowRight", "→"],
  enter: ["↩", "Enter", "Enter"],
  return: ["↩", "Enter", "Enter"],
  backspace: ["⌫", "Backspace", "Backspace"],
  delete: ["⌦", "Delete", "Delete"],
  escape: ["⎋", "Escape", "Esc"],
  space: ["Space", "Space", "Space"],
  tab: ["⇥", "Tab", "Tab"],
};

function splitAccelerator(acc: string) {
  const parts = acc.split("+");
  const key = parts.pop() ?? "";
  const mods = parts
    .map((m) => MODS[m.toLowerCase()])
    .filter((m): m is [number, string, string, string, string] => m !== undefined)
    .sort((a, b) => a[0] - b[0]);
  return { mods, key };
}

/** "CmdOrCtrl+Down" → "⌘↓" on a Mac, "Ctrl+↓" elsewhere. */
export function shortcutGlyphs(acc: string, mac = IS_MAC): string {
  const { mods, key } = splitAccelerator(acc);
  const known = KEYS[key.toLowerCase()];
  if (mac) return mods.map((m) => m[1]).join("") + (known?.[0] ?? key.toUpperCase());
  return [...mods.map((m) => m[3]), known?.[2] ?? key.toUpperCase()].join("+");
}

/** "CmdOrCtrl+Down" → "Meta+ArrowDown" on a Mac, "Control+ArrowDown" elsewhere (for aria-keyshortcuts). */
export function shortcutAria(acc: string, mac = IS_MAC): string {
  const { mods, key } = splitAccelerator(acc);
  const k = KEYS[key.toLowerCase()]?.[1] ?? key;
  return [...mods.map((m) => (mac ? m[2] : m[4])), k].join("+");
}

/** Where a navigation key moves the selection from `index` in a list of `count` rows; null when it does not move it. */
export function rowKeyTarget(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  switch (key) {
    case "ArrowDown":
      return index < 0 ? 0 : Math.min(last, index + 1);
    case "ArrowUp":
      return index < 0 ? 0 : Math.max(0, index - 1);
    case "Home":
      return 0;
    case "End":
      return last;
    case "PageDown":
      return index < 0 ? Math.min(last, 9) : Math.min(last, index + 10);
    case "PageUp":
      return index < 0 ? 0 : Math.max(0, index - 10);
    default:
      return null;
  }
}
