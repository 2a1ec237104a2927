// The collapsible note of one item, shown by every inspector.

import { AlertCircle, ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import type { NoteTarget } from "../../core/queryKeys";
import { useUiStore, type NoteKind } from "../../state/ui";
import { NOTE_MAX, noteCounter } from "./text";
import { useNoteEditor } from "./useNoteEditor";

const MAX_TEXT_HEIGHT = 160;

function statusText(s: { loadError: boolean; status: string }): string {
  if (s.loadError) return "Couldn't load this note";
  if (s.status === "saving") return "Saving…";
  if (s.status === "saved") return "Saved";
  if (s.status === "error") return "Couldn't save";
  return "";
}

type NoteEditor = ReturnType<typeof useNoteEditor>;

/** The toggle with the note's preview, the save status and its retry. */
function NoteHeader({ ed, open, toggle }: { ed: NoteEditor; open: boolean; toggle: () => void }) {
  const status = statusText(ed);
  const failed = ed.loadError || ed.status === "error";
  return (
    <div className="flex h-9 items-center gap-2 pr-2">
      <button type="button" className="flex h-full min-w-0 flex-1 items-center gap-1.5 pl-2 text-left" aria-expanded={open} onClick={toggle}>
        <ChevronRight className={`size-3.5 shrink-0 text-ink-muted transition-transform ${open ? "rotate-90" : ""}`} aria-hidden="true" />
        <span className="shrink-0 text-body font-medium text-ink">Notes</span>
        {!open && !ed.loadError && (
          <span className={`min-w-0 truncate text-[12px] ${ed.preview ? "text-ink-muted" : "text-ink-faint"}`} data-testid="note-preview">
            {ed.loading ? "" : ed.preview || "Add a note"}
          </span>
        )}
      </button>
      <span
        role="status"
        aria-live="polite"
        className={`shrink-0 text-[12px] transition-opacity ${failed ? "text-loss-text" : "text-ink-muted"}`}
        style={{ opacity: ed.savedFading ? 0 : 1, transitionDuration: "var(--dur-popover)" }}
      >
        {status}
      </span>
      {failed && (
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs shrink-0" onClick={ed.loadError ? ed.reload : ed.retry}>
          Try again
        </button>
      )}
    </div>
  );
}

/** The note's text, with its error and its counter near the limit. */
function NoteField({ ed, area }: { ed: NoteEditor; area: RefObject<HTMLTextAreaElement | null> }) {
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      e.currentTarget.blur();
    }
  };
  const counter = noteCounter(ed.value.length);
  return (
    <div className="flex flex-col gap-1.5 px-2 pb-2">
      <textarea
        ref={area}
        className="ndx-textarea w-full resize-none"
        aria-label="Note"
        rows={3}
        spellCheck
        maxLength={NOTE_MAX}
        style={{ maxHeight: MAX_TEXT_HEIGHT, overflowY: "auto" }}
        placeholder={ed.loadError ? undefined : "Mix notes, licenses, what to fix next…"}
        readOnly={!ed.editable}
        value={ed.value}
        onChange={(e) => ed.onChange(e.target.value)}
        onBlur={ed.flush}
        onKeyDown={onKeyDown}
      />
      {(ed.error || counter) && (
        <div className="flex items-start justify-between gap-2 text-[12px]">
          {ed.error ? (
            <span className="flex items-center gap-1 text-loss-text" role="alert">
              <AlertCircle className="size-3.5 shrink-0" aria-hidden="true" />
              {ed.error}
            </span>
          ) : (
            <span />
          )}
          {counter && <span className="shrink-0 text-ink-muted tabular-nums">{counter}</span>}
        </div>
      )}
    </div>
  );
}

export function NotesSection({ address }: { address: NoteTarget }) {
  const kind = (address.kind as NoteKind) ?? "project";
  const open = useUiStore((s) => s.notesOpen[kind] ?? false);
  const setOpen = useUiStore((s) => s.setNotesOpen);
  const ed = useNoteEditor(address);
  const area = useRef<HTMLTextAreaElement>(null);

  // The text area grows with its content up to its limit, then scrolls.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(MAX_TEXT_HEIGHT, el.scrollHeight)}px`;
  }, [ed.value, open]);

  const { flush } = ed;
  useEffect(() => {
    if (!open) flush();
  }, [open, flush]);

  // Opened by the producer, the field takes the focus so that typing goes in
  // at once; a section that opens by itself (restored open) leaves it be.
  const focusOnOpen = useRef(false);
  const toggle = () => {
    focusOnOpen.current = !open;
    setOpen(kind, !open);
  };
  useEffect(() => {
    if (!open || !focusOnOpen.current) return;
    focusOnOpen.current = false;
    area.current?.focus();
  }, [open]);
  return (
    <section className="mt-5 rounded-md border border-hairline" aria-label="Notes" data-testid="notes">
      <NoteHeader ed={ed} open={open} toggle={toggle} />
      {open && <NoteField ed={ed} area={area} />}
    </section>
  );
}
