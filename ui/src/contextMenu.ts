// The web view's own context menu is suppressed everywhere except in text
// fields, editable content and over a non-empty text selection.

function insideSelection(e: MouseEvent): boolean {
  const sel = window.getSelection();
  if (!sel || sel.isCollapsed || sel.rangeCount === 0 || sel.toString() === "") return false;
  for (let i = 0; i < sel.rangeCount; i++) {
    for (const r of sel.getRangeAt(i).getClientRects()) {
      if (e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom) return true;
    }
  }
  return false;
}

export function allowsContextMenu(e: MouseEvent): boolean {
  const t = e.target as HTMLElement | null;
  if (t?.closest?.("input, textarea, [contenteditable=''], [contenteditable='true']")) return true;
  return insideSelection(e);
}

export function installContextMenuRule(): () => void {
  const handler = (e: MouseEvent) => {
    if (!allowsContextMenu(e)) e.preventDefault();
  };
  window.addEventListener("contextmenu", handler, { capture: true });
  return () => window.removeEventListener("contextmenu", handler, { capture: true });
}
