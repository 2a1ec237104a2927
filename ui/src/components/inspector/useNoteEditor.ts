// The notes editor: a draft over the stored note, saved 600 ms after the last
// keystroke, whenever the editor is left and when the program quits, through
// the cached save.

import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { saveNote } from "../../core/cache";
import { onFlush, trackWrite } from "../../core/pendingWrites";
import { errorSentence } from "../../core/errors";
import { useNote } from "../../core/queries";
import type { NoteTarget } from "../../core/queryKeys";
import { readDuration } from "../../theme/tokens";
import { NOTE_MAX, notePreview } from "./text";

export const SAVE_DELAY_MS = 600;

export type NoteStatus = "idle" | "saving" | "saved" | "error";

/** Tells one note from another: the kind, a blank and the key, or "sample#" and the id. */
export const noteIdentity = (t: NoteTarget) => ("sampleId" in t ? `sample#${t.sampleId}` : `${t.kind} ${t.key}`);

interface EditorState {
  target: string;
  draft: string | null;
  status: NoteStatus;
  savedFading: boolean;
  error: string | null;
}

const fresh = (target: string): EditorState => ({ target, draft: null, status: "idle", savedFading: false, error: null });

type SaveJob = { target: NoteTarget; identity: string; text: string };

/**
 * The saves of one editor: each counted while in flight, the last failed one
 * kept for a retry, and "saved" shown for a while, then faded.
 */
function useNoteSaves(setState: Dispatch<SetStateAction<EditorState>>, current: RefObject<string>) {
  const qc = useQueryClient();
  const failed = useRef<SaveJob | null>(null);
  const fadeTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const inFlight = useRef(new Map<string, number>());
  // A save sent on the way out settles after the editor is gone: it must not start timers then.
  const mounted = useRef(true);

  const patch = useCallback(
    (id: string, p: Partial<EditorState>) => {
      setState((s) => (s.target === id ? { ...s, ...p } : s));
    },
    [setState],
  );

  const clearFade = useCallback(() => {
    for (const t of fadeTimers.current) clearTimeout(t);
    fadeTimers.current = [];
  }, []);

  const settle = (id: string) => {
    const left = (inFlight.current.get(id) ?? 1) - 1;
    inFlight.current.set(id, left);
    return left;
  };

  const showSaved = (id: string) => {
    patch(id, { status: "saved", savedFading: false, error: null });
    const stay = readDuration("--dur-note-saved", 1800) * 1000;
    const fade = readDuration("--dur-popover", 200) * 1000;
    clearFade();
    fadeTimers.current.push(
      setTimeout(() => patch(id, { savedFading: true }), stay),
      setTimeout(() => setState((s) => (s.target === id && s.status === "saved" ? { ...s, status: "idle", savedFading: false } : s)), stay + fade),
    );
  };

  const send = useCallback(
    (job: SaveJob) => {
      const id = job.identity;
      inFlight.current.set(id, (inFlight.current.get(id) ?? 0) + 1);
      clearFade();
      patch(id, { status: "saving", savedFading: false, error: null });
      return trackWrite(saveNote(job.target, job.text, qc)).then(
        () => {
          const left = settle(id);
          if (!mounted.current || current.current !== id || left > 0) return;
          if (failed.current?.identity === id) failed.current = null;
          showSaved(id);
        },
        (e: unknown) => {
          settle(id);
          failed.current = job;
          if (!mounted.current || current.current !== id) return;
          patch(id, { status: "error", savedFading: false, error: errorSentence(e).sentence });
        },
      );
    },
    // settle and showSaved touch only refs and the stable patch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [patch, qc, clearFade, current],
  );

  return { send, clearFade, failed, inFlight, mounted };
}

/**
 * Leaving a note (another target, unmounting), hiding or closing the page and
 * the program's quit each save what was typed.
 */
function useFlushOnLeave(identity: string, flush: () => Promise<unknown> | undefined, mounted: RefObject<boolean>, clearFade: () => void) {
  useEffect(
    () => () => {
      void flush();
    },
    [identity, flush],
  );

  useEffect(() => {
    const onHide = () => {
      if (document.visibilityState === "hidden") void flush();
    };
    document.addEventListener("visibilitychange", onHide);
    const onLeave = () => void flush();
    window.addEventListener("pagehide", onLeave);
    window.addEventListener("beforeunload", onLeave);
    // The quit asks for it too: the window ends without unloading the page.
    const offFlush = onFlush(flush);
    return () => {
      offFlush();
      document.removeEventListener("visibilitychange", onHide);
      window.removeEventListener("pagehide", onLeave);
      window.removeEventListener("beforeunload", onLeave);
    };
  }, [flush]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearFade();
    };
  }, [mounted, clearFade]);
}

export function useNoteEditor(address: NoteTarget) {
  const identity = noteIdentity(address);
  const note = useNote(address);
  const [state, setState] = useState<EditorState>(() => fresh(identity));
  const pending = useRef<SaveJob | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = useRef(identity);
  current.current = identity;
  const { send, clearFade, failed, inFlight, mounted } = useNoteSaves(setState, current);

  // A new note starts from its stored text with nothing pending of its own.
  const shown = state.target === identity ? state : fresh(identity);
  if (state.target !== identity) setState(fresh(identity));

  const flush = useCallback(() => {
    if (timer.current) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    const job = pending.current;
    pending.current = null;
    return job ? send(job) : undefined;
  }, [send]);

  const loadError = note.isError && note.data === undefined;
  const loaded = note.isSuccess || note.data !== undefined;
  const editable = loaded && !loadError;

  const onChange = useCallback(
    (text: string) => {
      if (!editable) return;
      const cut = text.length > NOTE_MAX ? text.slice(0, NOTE_MAX) : text;
      const saving = (inFlight.current.get(identity) ?? 0) > 0;
      clearFade();
      setState((s) => ({ ...(s.target === identity ? s : fresh(identity)), draft: cut, status: saving ? "saving" : "idle", savedFading: false }));
      pending.current = { target: address, identity, text: cut };
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(flush, SAVE_DELAY_MS);
    },
    // The address object may be new on every render; its identity says when it changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [editable, identity, flush],
  );

  const retry = useCallback(() => {
    const job = failed.current;
    if (job && job.identity === identity) void send(job);
  }, [identity, send, failed]);

  const reload = useCallback(() => void note.refetch(), [note]);

  useFlushOnLeave(identity, flush, mounted, clearFade);

  const stored = note.data?.body ?? "";
  const value = shown.draft ?? stored;
  return {
    ...shown,
    error: shown.error ?? (loadError ? errorSentence(note.error).sentence : null),
    value,
    hasNote: value.trim() !== "",
    preview: notePreview(value),
    editable,
    loading: !loaded && !loadError,
    loadError,
    onChange,
    flush,
    retry,
    reload,
  };
}
