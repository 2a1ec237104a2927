// The window loads its page again when the page's process ended, with
// "reloaded" in the address. The page comes back on what the producer had
// open: the page, its filters and view switches are kept with the interface
// state already; the selections, which a fresh start leaves empty, are kept
// here as they change and given back only after such a reload.

import { toast } from "sonner";
import { useUiStore, type UiState } from "./ui";

export const OPEN_STORAGE_KEY = "quorvelle.open";
export const RELOADED_TEXT = "The page stopped unexpectedly and was reloaded.";

let reloadedPage = false;

/** Whether this page is the one loaded again after its process ended. */
export const pageWasReloaded = (): boolean => reloadedPage;

const KEPT = ["selectedProjectId", "selectedPluginId", "selectedSampleId", "selectedPresetId", "inspectorOpen"] as const;
type Kept = Pick<UiState, (typeof KEPT)[number]>;

function keptOf(s: UiState): Kept {
  return Object.fromEntries(KEPT.map((k) => [k, s[k]])) as unknown as Kept;
}

function write(k: Kept): void {
  try {
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify(k));
  } catch {
    // A full or refused store only loses what a reload would give back.
  }
}

function read(): Partial<Kept> {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(OPEN_STORAGE_KEY) ?? "null");
    if (!v || typeof v !== "object") return {};
    const out: Record<string, unknown> = {};
    for (const k of KEPT) {
      const x = (v as Record<string, unknown>)[k];
      if (k === "inspectorOpen" ? typeof x === "boolean" : x === null || (typeof x === "number" && Number.isSafeInteger(x))) out[k] = x;
    }
    return out as Partial<Kept>;
  } catch {
    return {};
  }
}

/**
 * Called once at start: after a reload of the window's page, gives back what
 * was open, takes "reloaded" out of the address and answers true; then keeps
 * what is open from here on.
 */
export function resumeAfterReload(): boolean {
  const url = new URL(location.href);
  const reloaded = url.searchParams.has("reloaded");
  reloadedPage = reloaded;
  if (reloaded) {
    useUiStore.setState(read());
    url.searchParams.delete("reloaded");
    history.replaceState(history.state, "", url.pathname + url.search + url.hash);
  }
  let last = JSON.stringify(keptOf(useUiStore.getState()));
  write(keptOf(useUiStore.getState()));
  useUiStore.subscribe((s) => {
    const k = keptOf(s);
    const text = JSON.stringify(k);
    if (text === last) return;
    last = text;
    write(k);
  });
  return reloaded;
}

/** The one sentence that says the page was reloaded. */
export function tellReloaded(): void {
  toast.info(RELOADED_TEXT, { id: "page-reloaded" });
}
