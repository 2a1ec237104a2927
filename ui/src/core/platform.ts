// What the interface calls things that differ between the desktops it runs
// on, decided once.

/** Whether the interface runs on a Mac. */
export const IS_MAC = typeof navigator !== "undefined" && /Mac/.test(navigator.platform || navigator.userAgent);

/** Showing an item in the desktop's file manager, named as that desktop names it. */
export const REVEAL = IS_MAC ? "Reveal in Finder" : "Show in Folder";

/** The same for one named place: "Reveal X in Finder" or "Show X in its folder". */
export const revealPlace = (place: string) => (IS_MAC ? `Reveal ${place} in Finder` : `Show ${place} in its folder`);
