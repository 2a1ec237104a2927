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
  /** The operating system in the middle of a sentence: "macOS" or "the system". */
  systemMid: string;
  /** The verb of showing a file where it sits: "Reveal" or "Show". */
  revealVerb: string;
  /** What may later free a downloaded file's space again, as a sentence. */
  freesSpace: string;
  /** Whether the system asks the producer before Quorvelle reads a private folder. */
  guardsFolders: boolean;
  /** The processor a machine name stands for, as About names it. */
  cpuName: (arch: string) => string;
  /** While a folder takes long to answer: the line, and what may be behind it. */
  waitingLine: string;
  waitingWhy: string;
  /** Where the system keeps its own files, as in "Left out Library — … there, not projects.". */
  ownFiles: string;
  /** How to allow Quorvelle to read a file, as an instruction. */
  checkAccess: string;
  /** What listening to sounds needs that this computer may lack, as a sentence. */
  listeningNeeds: string;
  /** Settings ▸ General when no copy of Live is listed, as a whole text. */
  noLiveApps: string;
  /** When a set was opened with no app named and the system found none for it, as a whole sentence. */
  noLiveOpener: string;
}

const CPU_NAMES: Record<string, string> = { x86_64: "x86-64", amd64: "x86-64", aarch64: "ARM64", arm64: "ARM64" };
const MAC_CPU_NAMES: Record<string, string> = { x86_64: "Intel", aarch64: "Apple silicon", arm64: "Apple silicon" };

export function platformWords(mac = IS_MAC): PlatformWords {
  return mac
    ? {
        computer: "Mac",
        system: "macOS",
        fileManager: "Finder",
        reveal: "Reveal in Finder",
        defaultApp: "the Mac's default app",
        goToFolderKey: keyLabel("shift+mod+G", true),
        allowRead: "Allow Quorvelle under System Settings ▸ Privacy & Security ▸ Files & Folders",
        systemMid: "macOS",
        revealVerb: "Reveal",
        freesSpace: "macOS may later free the space again (Optimize Mac Storage).",
        guardsFolders: true,
        cpuName: (arch) => MAC_CPU_NAMES[arch] ?? arch,
        waitingLine: "Waiting for macOS's folder permission…",
        waitingWhy: "macOS may be asking whether Quorvelle can open this folder. Answer its prompt and it goes on — a slow or sleeping drive can look the same.",
        ownFiles: "macOS",
        checkAccess: "Check Privacy & Security ▸ Files & Folders.",
        listeningNeeds: "It needs Apple silicon and macOS 14 or later.",
        noLiveApps: "No Ableton Live in Applications. Sets open with the Mac's default app.",
        noLiveOpener: "Quorvelle couldn't find Ableton Live on this Mac. Choose one in Settings ▸ Open sets with.",
      }
    : {
        computer: "computer",
        system: "The system",
        fileManager: "the file manager",
        reveal: "Show in Folder",
        defaultApp: "the system's default app",
        goToFolderKey: keyLabel("mod+L", false),
        allowRead: "Give your user read permission there",
        systemMid: "the system",
        revealVerb: "Show",
        freesSpace: "Your cloud storage app may later free the space again.",
        guardsFolders: false,
        cpuName: (arch) => CPU_NAMES[arch] ?? arch,
        waitingLine: "Waiting for the folder to answer…",
        waitingWhy: "A slow or sleeping drive, or a network folder, can take a while to answer. It goes on once the folder does.",
        ownFiles: "the system",
        checkAccess: "Check that your user may read it.",
        listeningNeeds: "The sound sorter doesn't run on this system.",
        // Live is made for the Mac and Windows only: there is no folder of
        // Live applications here to name.
        noLiveApps: "No copy of Ableton Live here: Live has no Linux version. Sets open with the system's default app.",
        // Settings offers no copy of Live to choose here, so the sentence
        // cannot send the producer there.
        noLiveOpener: "No app on this computer opens Live Sets. Ableton Live has no Linux version, and no other app is set to open them.",
      };
}

export const WORDS = platformWords();

/** Showing an item in the desktop's file manager, named as that desktop names it. */
export const REVEAL = WORDS.reveal;

/**
 * The Mac's folder guard (Full Disk Access and the questions it asks per
 * place), in its own words; null where the system keeps no such guard and
 * reads by file permissions alone.
 */
export interface FolderGuardWords {
  settingName: string;
  openSetting: string;
  stepText: string;
  onText: string;
  offText: string;
  summaryLead: string;
  summaryText: string;
  paletteKeywords: string[];
}

export function folderGuardWords(mac = IS_MAC): FolderGuardWords | null {
  if (!mac) return null;
  return {
    settingName: "Full Disk Access",
    openSetting: "Open Full Disk Access",
    stepText: "macOS guards your Desktop, Documents, Downloads and drives. Full Disk Access lets Quorvelle read them with one switch.",
    onText: "Quorvelle can read every place. macOS will not ask per folder.",
    offText: "macOS asks a separate question for each place unless Full Disk Access is on.",
    summaryLead: "macOS may ask to let Quorvelle read these folders.",
    summaryText:
      "It asks once for each place, like your Desktop, Documents or a drive, and remembers Allow. A place you don't allow shows “Can't be read” in Settings ▸ Folders, with a button to Privacy Settings.",
    paletteKeywords: ["full disk access", "privacy", "macos", "files and folders", "system settings", "one switch"],
  };
}

export const FOLDER_GUARD = folderGuardWords();

/** The same for one named place: "Reveal X in Finder" or "Show X in its folder". */
export const revealPlace = (place: string) => (IS_MAC ? `Reveal ${place} in Finder` : `Show ${place} in its folder`);

/**
 * The window has a menu bar with a Help menu; the page served to a browser
 * has none, so there the way to a help action is the page's own.
 */
export const HAS_HELP_MENU = typeof window !== "undefined" && !!window.__QUORVELLE_BRIDGE__;

/**
 * Whether the page draws its own title band: a Mac's window has no title bar
 * of its own (the page fills it, band included) and a browser tab shows the
 * page alone, but a Linux window has the desktop's title bar above the page,
 * and a second band under it would only repeat the name.
 */
export const drawsTitleBand = (mac = IS_MAC, inWindow = HAS_HELP_MENU) => mac || !inWindow;

/** How to reach the bug report, as the end of "if it keeps happening, …". */
export const reportBugWay = (menu = HAS_HELP_MENU) => (menu ? "choose Help ▸ Report a Bug" : "press Report a bug in Settings ▸ About");

/** Where the tour is taken again, as in "Take the tour again any time from …". */
export const tourWay = (menu = HAS_HELP_MENU) => (menu ? "Help ▸ Take the Tour, or Settings ▸ General" : "Settings ▸ General");
