// Writes the page still owes the core: edits waiting for their save delay
// (a note typed a moment ago) and saves sent but not yet answered. The quit
// asks the page to finish them before the program ends; the page then says
// it is ready and the quit goes on.

import { listen, transport } from "./shell";

type Flusher = () => Promise<unknown> | void;

const flushers = new Set<Flusher>();
const inFlight = new Set<Promise<unknown>>();

/** Registers what saves an edit at once; answers the unregistering. */
export function onFlush(flush: Flusher): () => void {
  flushers.add(flush);
  return () => void flushers.delete(flush);
}

/** Counts a write as owed until it settles; answers it unchanged. */
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  inFlight.add(write);
  const done = () => void inFlight.delete(write);
  write.then(done, done);
  return write;
}

/** Saves every waiting edit now and settles once every owed write has. */
export async function flushPendingWrites(): Promise<void> {
  const started: Promise<unknown>[] = [];
  for (const flush of [...flushers]) {
    try {
      const r = flush();
      if (r) started.push(r);
    } catch {
      // One editor failing to save keeps none of the others from it.
    }
  }
  await Promise.allSettled([...started, ...inFlight]);
}

export const BEFORE_QUIT_EVENT = "quorvelle:before-quit";

/** Answers the core's quit: saves what is pending, then says so. */
export function answerQuitRequests(): Promise<() => void> {
  return listen<null>(BEFORE_QUIT_EVENT, () => {
    void flushPendingWrites().then(() => transport().readyToQuit?.());
  });
}
