// Every rejection becomes a sentence for people; the core's own words are kept
// as the detail that "Copy details" copies and the bug report can append.

import { create } from "zustand";
import { toast } from "sonner";
import { reportBugWay, WORDS } from "./platform";

export const STALE_ROW_SENTENCE = "That item isn't in your library anymore. Scan again to refresh the list.";

const SENTENCES: Record<string, string> = {
  library: `Quorvelle couldn't read or save its library. Try again, and if it keeps happening, ${reportBugWay()}.`,
  io: "Quorvelle couldn't reach that file or folder. It may have moved, or its drive may be unplugged.",
  other: `Something went wrong. Try again, and if it keeps happening, ${reportBugWay()}.`,
  schema_too_new: "This library was made by a newer Quorvelle. Update Quorvelle to open it.",
  no_scan: "No scan is running.",
  move_permission_denied:
    `Your ${WORDS.computer} didn't let Quorvelle copy itself into Applications. Drag it from the disk image into Applications in ${WORDS.fileManager} instead.`,
  move_already_there: "There's already a Quorvelle in Applications. Quit this one and open that one instead.",
  move_not_from_disk_image: "Quorvelle isn't running from its disk image, so there's nothing to move.",
  move_disk_full: "There isn't enough free space to copy Quorvelle into Applications. Free up some space and try again.",
  set_missing: "This set isn't where Quorvelle last saw it. Connect its drive or scan again.",
  not_on_disk: "That file or folder isn't where Quorvelle last saw it. Connect its drive or scan again.",
  live_not_found: WORDS.noLiveOpener,
  roots_unreachable: "Quorvelle couldn't reach any of your project folders.",
  catalogue_fetch: "Collections couldn't send that chain right now. Try again in a minute.",
  catalogue_write: `Quorvelle couldn't save that chain. Try again, and if it keeps happening, ${reportBugWay()}.`,
};

// The core's message for a row deleted since the list was drawn: "no sample with id 42".
const STALE_ID = /^no [a-z]+ with id [^\s]+$/;

export interface ErrorSentence {
  sentence: string;
  detail: string | null;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}

function asText(v: unknown): string {
  if (typeof v === "string") return v;
  if (v instanceof Error) return v.message;
  try {
    const s = JSON.stringify(v);
    return s === undefined ? String(v) : s;
  } catch {
    return String(v);
  }
}

export function errorSentence(rejection: unknown): ErrorSentence {
  if (isObject(rejection) && "kind" in rejection && "message" in rejection) {
    const kind = asText(rejection.kind);
    const message = asText(rejection.message);
    if (kind === "invalid" && STALE_ID.test(message)) return { sentence: STALE_ROW_SENTENCE, detail: message };
    const known = SENTENCES[kind];
    if (known !== undefined) return { sentence: known, detail: message };
    const d = rejection.detail;
    return { sentence: message, detail: typeof d === "string" && d !== "" ? d : null };
  }
  if (isObject(rejection) && "message" in rejection && !(rejection instanceof Error)) {
    return { sentence: asText(rejection.message), detail: null };
  }
  return { sentence: SENTENCES.other!, detail: asText(rejection) };
}

export function errorKind(rejection: unknown): string | null {
  return isObject(rejection) && "kind" in rejection ? asText(rejection.kind) : null;
}

export function errorText(rejection: unknown): string {
  return errorSentence(rejection).sentence;
}

interface BugReportState {
  reportOpen: boolean;
  lastError: string | null;
  prefill: string | null;
  openReport: (words?: string) => void;
  closeReport: () => void;
}

export const useBugReportStore = create<BugReportState>()((set) => ({
  reportOpen: false,
  lastError: null,
  prefill: null,
  openReport: (words) => set({ reportOpen: true, prefill: words ?? null }),
  closeReport: () => set({ reportOpen: false, prefill: null }),
}));

/** Writes text to the clipboard, falling back on the document's copy command. */
export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Refused: try the older way below.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.opacity = "0";
  area.style.pointerEvents = "none";
  document.body.appendChild(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand("copy");
  } catch {
    ok = false;
  } finally {
    area.remove();
  }
  if (!ok) throw new Error("The clipboard refused the text.");
}

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export function showError(rejection: unknown, level: "error" | "warning" = "error", action?: ToastAction): void {
  const { sentence, detail } = errorSentence(rejection);
  let copy: ToastAction | undefined;
  if (detail !== null) {
    useBugReportStore.setState({ lastError: detail });
    copy = { label: "Copy details", onClick: () => void copyText(detail).catch(() => {}) };
  }
  const main = action ?? copy;
  const second = action ? copy : undefined;
  const show = level === "warning" ? toast.warning : toast.error;
  show(sentence, {
    ...(main ? { action: main } : {}),
    ...(second ? { cancel: second } : {}),
  });
}

export function showErrorTitled(title: string, rejection: unknown): void {
  const { sentence, detail } = errorSentence(rejection);
  const text = detail ?? sentence;
  useBugReportStore.setState({ lastError: text });
  toast.error(title, { action: { label: "Copy details", onClick: () => void copyText(text).catch(() => {}) } });
}
