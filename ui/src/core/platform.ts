// The keys and words of the computer the program runs on: a Mac writes its
// shortcuts with ⌘ and ⌥ and reveals files in Finder; Linux and Windows write
// Ctrl and Alt and show files in their folder.

export const IS_MAC = typeof navigator !== "undefined" && /Mac/.test(navigator.platform || navigator.userAgent);

const MAC_MODS: Record<string, [number, string]> = { ctrl: [0, "⌃"], alt: [1, "⌥"], shift: [2, "⇧"], mod: [3, "⌘"] };
const OTHER_MODS: Record<string, [number, string]> = { mod: [0, "Ctrl"], ctrl: [0, "Ctrl"], alt: [1, "Alt"], shift: [2, "Shift"] };
const KEY_NAMES: Record<string, string> = { down: "↓", up: "↑", left: "←", right: "→", enter: "⏎", return: "⏎" };

/**
 * A key combination as this platform writes it: "mod+K" is "⌘K" on a Mac and
 * "Ctrl+K" elsewhere, "alt+mod+S" is "⌥⌘S" or "Ctrl+Alt+S". "mod" is the
 * command key, Ctrl off the Mac.
 */
export function keyLabel(combo: string, mac = IS_MAC): string {
  const parts = combo.split("+");
  const key = parts.pop() ?? "";
  const table = mac ? MAC_MODS : OTHER_MODS;
  const mods = parts
    .map((m) => table[m.toLowerCase()])
    .filter((m): m is [number, string] => m !== undefined)
    .sort((a, b) => a[0] - b[0])
    .map((m) => m[1]);
  const k = KEY_NAMES[key.toLowerCase()] ?? (key.length === 1 ? key.toUpperCase() : key);
  return mac ? mods.join("") + k : [...mods, k].join("+");
}

export interface PlatformWords {
  /** "Mac" or "computer", as in "on this …". */
  computer: string;
  /** The operating system as a sentence names it. */
  system: string;
  /** The file manager, as in "make it available offline in …". */
  fileManager: string;
  /** The label of the action that shows a file in its folder. */
  reveal: string;
  /** Where the default app for a file type comes from. */
  defaultApp: string;
  /** The key that types a path into the system's folder window. */
  goToFolderKey: string;
  /** How to let Quorvelle read what the system refused, as a sentence without its full stop. */
  allowRead: string;
}

export function platformWords(mac = IS_MAC): PlatformWords {
  return mac
    ? { computer: "Mac", system: "macOS", fileManager: "Finder", reveal: "Reveal in Finder", defaultApp: "the Mac's default app", goToFolderKey: keyLabel("shift+mod+G", true), allowRead: "Allow Quorvelle under System Settings ▸ Privacy & Security ▸ Files & Folders" }
    : { computer: "computer", system: "The system", fileManager: "the file manager", reveal: "Show in Folder", defaultApp: "the system's default app", goToFolderKey: keyLabel("mod+L", false), allowRead: "Give your user read permission there" };
}

export const WORDS = platformWords();

/** Showing an item in the desktop's file manager, named as that desktop names it. */
export const REVEAL = WORDS.reveal;

/** The same for one named place: "Reveal X in Finder" or "Show X in its folder". */
export const revealPlace = (place: string) => (IS_MAC ? `Reveal ${place} in Finder` : `Show ${place} in its folder`);
