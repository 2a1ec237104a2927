// The window loads its page again when the page's process ended, with
// "reloaded" in the address. The page comes back on what the producer had
// open: the page, its filters and view switches are kept with the interface
// state already; the selections, the typed filter texts and where the keyboard
// was, which a fresh start leaves empty, are kept here as they change and
// given back only after such a reload.

import { toast } from "sonner";
import { useCollectionsStore } from "../pages/collections/store";
import { usePluginsTableStore } from "../pages/plugins/store";
import { usePresetsTableStore } from "../pages/presets/store";
import { useProjectsTableStore } from "../pages/projects/store";
import { useSamplesTableStore } from "../pages/samples/store";
import { useUiStore, type UiState } from "./ui";

export const OPEN_STORAGE_KEY = "quorvelle.open";
export const RELOADED_TEXT = "The page stopped unexpectedly and was reloaded.";

let reloadedPage = false;

/** Whether this page is the one loaded again after its process ended. */
export const pageWasReloaded = (): boolean => reloadedPage;

const KEPT = ["selectedProjectId", "selectedPluginId", "selectedSampleId", "selectedPresetId", "inspectorOpen"] as const;
type Kept = Pick<UiState, (typeof KEPT)[number]>;

/** Where the keyboard was: a list's row (the selected one), or a control by its label. */
export type KeptFocus = { row: true } | { label: string } | null;

// Each page's typed filter text lives in its own store.
interface TextStore {
  getState(): { text: string };
  setState(patch: { text: string }): void;
  subscribe(fn: () => void): () => void;
}
const TEXTS: Record<string, TextStore> = {
  samples: useSamplesTableStore as unknown as TextStore,
  presets: usePresetsTableStore as unknown as TextStore,
  plugins: usePluginsTableStore as unknown as TextStore,
  projects: useProjectsTableStore as unknown as TextStore,
  collections: useCollectionsStore as unknown as TextStore,
};

interface Record_ extends Kept {
  texts: Record<string, string>;
  focus: KeptFocus;
}

let focus: KeptFocus = null;

function keptOf(s: UiState): Record_ {
  const k = Object.fromEntries(KEPT.map((key) => [key, s[key]])) as unknown as Kept;
  const texts = Object.fromEntries(Object.entries(TEXTS).map(([name, store]) => [name, store.getState().text]));
  return { ...k, texts, focus };
}

/** What a focused element amounts to once the page is built again. */
export function focusOf(el: Element | null): KeptFocus {
  if (!el || el === document.body) return null;
  if (el.getAttribute("role") === "row" && el.hasAttribute("data-row-id")) return { row: true };
  const label = el.getAttribute("aria-label");
  return label ? { label } : null;
}

/** The element a kept focus names on the page as it is now, if it is there yet. */
export function focusTarget(kept: KeptFocus): HTMLElement | null {
  if (!kept) return null;
  if ("row" in kept)
    return document.querySelector<HTMLElement>('[role="row"][data-row-id][aria-selected="true"]') ??
      document.querySelector<HTMLElement>('[role="row"][data-row-id][tabindex="0"]');
  for (const el of document.querySelectorAll<HTMLElement>("[aria-label]")) if (el.getAttribute("aria-label") === kept.label) return el;
  return null;
}

function write(k: Record_): void {
  try {
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify(k));
  } catch {
    // A full or refused store only loses what a reload would give back.
  }
}

function read(): { open: Partial<Kept>; texts: Record<string, string>; focus: KeptFocus } {
  const none = { open: {}, texts: {}, focus: null };
  try {
    const v: unknown = JSON.parse(localStorage.getItem(OPEN_STORAGE_KEY) ?? "null");
    if (!v || typeof v !== "object") return none;
    const r = v as Record<string, unknown>;
    const out: Record<string, unknown> = {};
    for (const k of KEPT) {
      const x = r[k];
      if (k === "inspectorOpen" ? typeof x === "boolean" : x === null || (typeof x === "number" && Number.isSafeInteger(x))) out[k] = x;
    }
    const texts: Record<string, string> = {};
    if (r.texts && typeof r.texts === "object")
      for (const [name, t] of Object.entries(r.texts as Record<string, unknown>)) if (name in TEXTS && typeof t === "string") texts[name] = t;
    const f = r.focus as Record<string, unknown> | null | undefined;
    const kept: KeptFocus = f?.row === true ? { row: true } : typeof f?.label === "string" ? { label: f.label } : null;
    return { open: out as Partial<Kept>, texts, focus: kept };
  } catch {
    return none;
  }
}

// How long a reloaded page looks for the element the keyboard was on.
const FOCUS_WAIT_MS = 15_000;

/**
 * Puts the keyboard back where it was once that element is drawn, unless the
 * producer has put it somewhere else first.
 */
function giveFocusBack(kept: KeptFocus): void {
  if (!kept || typeof document === "undefined") return;
  const end = Date.now() + FOCUS_WAIT_MS;
  const step = () => {
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const el = focusTarget(kept);
    if (el) {
      el.focus({ preventScroll: false });
      if (document.activeElement === el) return;
    }
    if (Date.now() < end) setTimeout(step, 50);
  };
  step();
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
    const kept = read();
    useUiStore.setState(kept.open);
    for (const [name, text] of Object.entries(kept.texts)) TEXTS[name]!.setState({ text });
    focus = kept.focus;
    giveFocusBack(kept.focus);
    url.searchParams.delete("reloaded");
    history.replaceState(history.state, "", url.pathname + url.search + url.hash);
  } else focus = null;
  let last = "";
  const keep = () => {
    const k = keptOf(useUiStore.getState());
    const text = JSON.stringify(k);
    if (text === last) return;
    last = text;
    write(k);
  };
  keep();
  useUiStore.subscribe(keep);
  for (const store of Object.values(TEXTS)) store.subscribe(keep);
  if (typeof document !== "undefined")
    document.addEventListener("focusin", (e) => {
      focus = focusOf(e.target as Element);
      keep();
    });
  return reloaded;
}

/** The one sentence that says the page was reloaded. */
export function tellReloaded(): void {
  toast.info(RELOADED_TEXT, { id: "page-reloaded" });
}
