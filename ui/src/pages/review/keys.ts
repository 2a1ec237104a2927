// Which key of the review walk a key press is. The page listens on the whole
// window, so a press meant for something else must be left alone: typing,
// choosing in a list or menu, a dialog, and a focused button or link (which
// Return and Space already press).

export type ReviewAction = { kind: "file" } | { kind: "next" } | { kind: "play" } | { kind: "close" } | { kind: "pick"; place: number };

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
}

const ELSEWHERE = [
  "input",
  "select",
  "textarea",
  "[contenteditable]:not([contenteditable=false])",
  "[role=textbox]",
  "[role=searchbox]",
  "[role=combobox]",
  "dialog",
  "[role=dialog]",
  "[role=alertdialog]",
  "[role=menu]",
  "[role=menubar]",
  "[role=listbox]",
  "[role=tooltip]",
  "[role=application]",
].join(", ");

const CONTROLS = "button, a[href], [role=button], [role=link]";

function actionOf(key: string): ReviewAction | null {
  if (key === "Escape") return { kind: "close" };
  if (key === "Enter") return { kind: "file" };
  if (key === "ArrowRight") return { kind: "next" };
  if (key === " ") return { kind: "play" };
  if (/^[1-9]$/.test(key)) return { kind: "pick", place: Number(key) };
  return null;
}

/** The walk's action for a key press on `target`, or null when the walk leaves it alone. */
export function reviewAction(press: KeyPress, target: Element | null): ReviewAction | null {
  if (press.defaultPrevented || press.metaKey || press.ctrlKey || press.altKey) return null;
  const action = actionOf(press.key);
  if (!action || !target) return action;
  if ((target as HTMLElement).isContentEditable || target.closest(ELSEWHERE)) return null;
  if (action.kind !== "close" && target.closest(CONTROLS)) return null;
  return action;
}
