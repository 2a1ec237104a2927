// Cache operations: which writes refresh which cached reads.

import type { QueryClient } from "@tanstack/react-query";
import { api, type MarkKind } from "./api";
import type { BounceMatchEvent, BounceMatchScopeDto, BounceMatchStatusDto, NoteDto } from "./dto";
import { queryClient as defaultClient } from "./queryClient";
import { queryKeys, STATUS_KEYS, type NoteTarget } from "./queryKeys";

export function refreshLibraryViews(qc: QueryClient = defaultClient): Promise<void> {
  return qc.invalidateQueries({
    predicate: (q) => {
      const first = q.queryKey[0];
      return !(typeof first === "string" && STATUS_KEYS.has(first));
    },
  });
}

export function invalidateRoots(qc: QueryClient, ...roots: string[]): Promise<void> {
  return Promise.all(roots.map((r) => qc.invalidateQueries({ queryKey: [r] }))).then(() => {});
}

export function refreshBounceViews(qc: QueryClient = defaultClient): Promise<void> {
  return invalidateRoots(qc, "bounces", "projects", "bounceWatchStatus");
}

export function refreshTagViews(qc: QueryClient = defaultClient): Promise<void> {
  return invalidateRoots(qc, "sampleLabel", "samples", "tagVocabulary");
}

/**
 * Remembers a value that changes whenever the core finishes a pass. The first
 * successful reply is only remembered; each later one with a new value fires.
 * A reply of null means no pass has finished yet, so the first pass after it
 * fires too: a page opened before the first pass must still see what it found.
 */
export class PassWatch<T> {
  private seen = false;
  private value: T | undefined;
  constructor(private readonly fire: () => void) {}
  /** Feeds one reply's value: undefined while there is no reply, null before any pass. */
  feed(value: T | null | undefined): void {
    if (value === undefined) return;
    if (!this.seen) {
      this.seen = true;
      this.value = value ?? undefined;
      return;
    }
    if (value === null) return;
    if (value !== this.value) {
      this.value = value;
      this.fire();
    }
  }
}

/** One "marks" write: star first, then hidden, then a library refresh. */
export async function writeMarks(
  m: { kind: MarkKind; id: number; star?: boolean; hidden?: boolean },
  qc: QueryClient = defaultClient,
): Promise<void> {
  if (m.star !== undefined) await api.setStar(m.kind, m.id, m.star);
  if (m.hidden !== undefined) await api.setHidden(m.kind, m.id, m.hidden);
  await refreshLibraryViews(qc);
}

/** Starts a bounce-match pass, keeping the cached status current while it runs. */
export async function startBounceMatch(
  scope: BounceMatchScopeDto,
  handler: (event: BounceMatchEvent) => void,
  qc: QueryClient = defaultClient,
): Promise<void> {
  const patch = (f: (s: BounceMatchStatusDto) => BounceMatchStatusDto) => {
    const cur = qc.getQueryData<BounceMatchStatusDto>(queryKeys.bounceMatchStatus);
    if (cur) qc.setQueryData(queryKeys.bounceMatchStatus, f(cur));
  };
  await api.bounceMatchStart(scope, (event) => {
    if (event.type === "walking" || event.type === "checking") {
      patch((s) => ({ ...s, running: true, progress: event }) as BounceMatchStatusDto);
      return;
    }
    handler(event);
    void refreshBounceViews(qc);
  });
  patch((s) => ({ ...s, running: true }));
}

// ---------------------------------------------------------------------------
// Note saves. Saves of one note are sent one at a time, and a save that is
// still waiting when a newer one arrives is dropped in its favour: the core
// then never receives an older text after a newer one, so an older save can't
// overwrite a newer one in the library. Only the latest save of a target
// writes the cache, and the lists are refreshed only when a note comes into
// being or ceases to be.

interface Shared {
  stored: NoteDto | null;
  answer: { value: NoteDto | null } | null;
  out: number;
}
const counters = new Map<string, number>();
const shared = new Map<string, Shared>();
/** Per note: the end of the save being sent, and the newest save's outcome. */
const queues = new Map<string, { tail: Promise<unknown>; newest: Promise<NoteDto | null> }>();

const LIST_OF_KIND: Record<string, string> = {
  project: "projects",
  sample: "samples",
  plugin: "plugins",
  preset: "presets",
  chain: "chains",
};

function keyText(k: readonly unknown[]): string {
  return JSON.stringify(k);
}

function patchLists(qc: QueryClient, noteKey: string, note: NoteDto | null) {
  const hasNote = note !== null;
  qc.setQueriesData<unknown>({ queryKey: ["plugins"] }, (data: unknown) => {
    const page = data as { rows?: Array<Record<string, unknown>> } | undefined;
    if (!page?.rows) return data;
    return {
      ...page,
      rows: page.rows.map((r) => (r.dev_identifier === noteKey ? { ...r, has_note: hasNote, note: note?.body ?? null } : r)),
    };
  });
  qc.setQueriesData<unknown>({ queryKey: ["presets"] }, (data: unknown) => {
    const page = data as { rows?: Array<Record<string, unknown>> } | undefined;
    if (!page?.rows) return data;
    return { ...page, rows: page.rows.map((r) => (r.identity === noteKey ? { ...r, has_note: hasNote } : r)) };
  });
  qc.setQueriesData<unknown>({ queryKey: ["presetRow"] }, (data: unknown) => {
    const row = data as Record<string, unknown> | null | undefined;
    return row && row.identity === noteKey ? { ...row, has_note: hasNote } : data;
  });
}

export function saveNote(target: NoteTarget, text: string, qc: QueryClient = defaultClient): Promise<NoteDto | null> {
  const cacheKey = queryKeys.noteOf(target);
  const k = keyText(cacheKey);
  const mine = (counters.get(k) ?? 0) + 1;
  counters.set(k, mine);
  const isLatest = () => counters.get(k) === mine;
  const cached = qc.getQueryData<NoteDto | null>(cacheKey) ?? null;
  let rec = shared.get(k);
  if (!rec) {
    rec = { stored: cached, answer: null, out: 0 };
    shared.set(k, rec);
  }
  const r = rec;
  r.out += 1;
  const kind = "sampleId" in target ? "sample" : target.kind;
  const targetKey = "sampleId" in target ? (cached?.key ?? "") : target.key;
  const optimistic: NoteDto | null =
    text.trim() === "" ? null : ({ ...(cached ?? {}), kind, key: targetKey, body: text, updated_at: cached?.updated_at ?? 0 } as NoteDto);
  qc.setQueryData(cacheKey, optimistic);
  const listKey = LIST_OF_KIND[kind];

  const send = async (): Promise<NoteDto | null> => {
    try {
      const reply = "sampleId" in target ? await api.sampleNoteSet(target.sampleId, text) : await api.noteSet(target.kind, target.key, text);
      r.answer = { value: reply };
      if (!isLatest()) return reply;
      qc.setQueryData(cacheKey, reply);
      const changedPresence = (reply === null) !== (r.stored === null);
      r.stored = reply;
      if (changedPresence) {
        if (listKey) void qc.invalidateQueries({ queryKey: [listKey] });
      } else {
        patchLists(qc, reply?.key ?? cached?.key ?? targetKey, reply);
      }
      return reply;
    } catch (e) {
      if (isLatest()) {
        const back = r.answer ? r.answer.value : r.stored;
        qc.setQueryData(cacheKey, back);
        // Restoring a note over an emptied one, or removing an optimistic one,
        // changes which rows carry a note.
        if (listKey && (back === null) !== (optimistic === null)) void qc.invalidateQueries({ queryKey: [listKey] });
        r.stored = back;
      }
      throw e;
    }
  };

  const q = queues.get(k);
  // Nothing in flight: send at once; else wait for the save before.
  const turn: Promise<NoteDto | null | undefined> = q
    ? q.tail.catch(() => {}).then(() => (isLatest() ? send() : undefined))
    : send();
  const outcome: Promise<NoteDto | null> = turn.then((v) => (v === undefined ? queues.get(k)!.newest : v));
  queues.set(k, { tail: turn, newest: outcome });
  return outcome.finally(() => {
    r.out -= 1;
    if (r.out === 0) {
      // Nothing of this note is in flight or waiting any more.
      shared.delete(k);
      queues.delete(k);
    }
  });
}
