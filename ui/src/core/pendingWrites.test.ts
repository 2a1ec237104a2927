import { afterEach, describe, expect, it } from "vitest";
import { BEFORE_QUIT_EVENT, answerQuitRequests, flushPendingWrites, onFlush, trackWrite } from "./pendingWrites";
import { setTransport, type Transport } from "./shell";

const settleSoon = () => new Promise((r) => setTimeout(r, 0));

function later() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

afterEach(() => setTransport(null));

describe("pending writes at the quit", () => {
  it("saves every waiting edit and settles only once every owed write has", async () => {
    const sent: string[] = [];
    const save = later();
    const offA = onFlush(() => {
      sent.push("note");
      return trackWrite(save.promise);
    });
    const offB = onFlush(() => {
      sent.push("nothing pending");
    });
    const failing = onFlush(() => {
      throw new Error("editor gone");
    });
    const earlier = trackWrite(Promise.reject(new Error("refused")));
    earlier.catch(() => {});
    let done = false;
    const flushed = flushPendingWrites().then(() => (done = true));
    await settleSoon();
    expect(sent).toEqual(["note", "nothing pending"]);
    expect(done).toBe(false);
    save.resolve();
    await flushed;
    expect(done).toBe(true);
    offA();
    offB();
    failing();
    sent.length = 0;
    await flushPendingWrites();
    expect(sent).toEqual([]);
  });

  it("answers the core's request once the pending writes are stored", async () => {
    const handlers = new Map<string, (p: unknown) => void>();
    const steps: string[] = [];
    const fake: Transport = {
      name: "mock",
      invoke: async () => null,
      listen: async (event, h) => {
        handlers.set(event, h);
        return () => handlers.delete(event);
      },
      fileSrc: () => "",
      openDialog: async () => null,
      onDragDrop: async () => () => {},
      readyToQuit: async () => void steps.push("ready"),
    };
    setTransport(fake);
    const save = later();
    const off = onFlush(() => {
      steps.push("save");
      return trackWrite(save.promise.then(() => void steps.push("stored")));
    });
    const unlisten = await answerQuitRequests();
    handlers.get(BEFORE_QUIT_EVENT)!(null);
    await settleSoon();
    expect(steps).toEqual(["save"]);
    save.resolve();
    await new Promise((r) => setTimeout(r, 5));
    expect(steps).toEqual(["save", "stored", "ready"]);
    off();
    unlisten();
    expect(handlers.has(BEFORE_QUIT_EVENT)).toBe(false);
  });
});
