import { afterEach, describe, expect, it, vi } from "vitest";
import { PassWatch, refreshLibraryViews, saveNote } from "./cache";
import type { NoteDto } from "./dto";
import { makeQueryClient } from "./queryClient";
import { queryKeys } from "./queryKeys";
import { setTransport, type Transport } from "./shell";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A transport whose replies the test hands out one by one. */
function scriptedTransport() {
  const calls: { command: string; args: Record<string, unknown>; reply: ReturnType<typeof deferred<unknown>> }[] = [];
  const t: Transport = {
    name: "mock",
    invoke(command, args) {
      const reply = deferred<unknown>();
      calls.push({ command, args, reply });
      return reply.promise;
    },
    listen: async () => () => {},
    fileSrc: () => "",
    openDialog: async () => null,
    onDragDrop: async () => () => {},
  };
  return { t, calls };
}

const note = (body: string): NoteDto => ({ kind: "project", key: "/p", body, updated_at: 1 });

afterEach(() => setTransport(null));

describe("PassWatch", () => {
  it("fires once per new value after the first reply, never on a missing one", () => {
    const fire = vi.fn();
    const w = new PassWatch<number>(fire);
    w.feed(10);
    w.feed(10);
    w.feed(null);
    expect(fire).not.toHaveBeenCalled();
    w.feed(11);
    w.feed(11);
    expect(fire).toHaveBeenCalledTimes(1);
  });

  it("fires on the first pass when the first reply said no pass had finished", () => {
    const fire = vi.fn();
    const w = new PassWatch<number>(fire);
    w.feed(undefined);
    w.feed(null);
    w.feed(null);
    expect(fire).not.toHaveBeenCalled();
    w.feed(7);
    w.feed(7);
    expect(fire).toHaveBeenCalledTimes(1);
  });
});

describe("refreshLibraryViews", () => {
  it("leaves status reads alone", async () => {
    const qc = makeQueryClient();
    qc.setQueryData(queryKeys.stats, 1);
    qc.setQueryData(queryKeys.doctor, 1);
    qc.setQueryData(queryKeys.zuvirStatus, 1);
    await refreshLibraryViews(qc);
    expect(qc.getQueryState(queryKeys.stats)?.isInvalidated).toBe(true);
    expect(qc.getQueryState(queryKeys.doctor)?.isInvalidated).toBe(false);
    expect(qc.getQueryState(queryKeys.zuvirStatus)?.isInvalidated).toBe(false);
  });
});

describe("note saves", () => {
  const target = { kind: "project", key: "/p" };

  it("send one save at a time and drop a waiting save for a newer one", async () => {
    const { t, calls } = scriptedTransport();
    setTransport(t);
    const qc = makeQueryClient();
    qc.setQueryData(queryKeys.note("project", "/p"), note("old"));
    const invalidate = vi.spyOn(qc, "invalidateQueries");
    const first = saveNote(target, "first", qc);
    const second = saveNote(target, "second", qc);
    const third = saveNote(target, "third", qc);
    await Promise.resolve();
    // Only the first is in flight; the cache already shows the newest text.
    expect(calls.map((c) => c.args.body)).toEqual(["first"]);
    expect(qc.getQueryData<NoteDto>(queryKeys.note("project", "/p"))?.body).toBe("third");
    calls[0]!.reply.resolve(note("first"));
    await first;
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1]!.args.body).toBe("third");
    calls[1]!.reply.resolve(note("third"));
    await expect(second).resolves.toEqual(note("third"));
    await expect(third).resolves.toEqual(note("third"));
    expect(qc.getQueryData(queryKeys.note("project", "/p"))).toEqual(note("third"));
    expect(invalidate).not.toHaveBeenCalled();
  });

  it("restore the earlier successful save's note when the latest fails", async () => {
    const { t, calls } = scriptedTransport();
    setTransport(t);
    const qc = makeQueryClient();
    qc.setQueryData(queryKeys.note("project", "/p"), null);
    const first = saveNote(target, "kept", qc);
    const second = saveNote(target, "lost", qc);
    calls[0]!.reply.resolve(note("kept"));
    await first;
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    calls[1]!.reply.reject({ kind: "library", message: "disk full" });
    await expect(second).rejects.toEqual({ kind: "library", message: "disk full" });
    expect(qc.getQueryData(queryKeys.note("project", "/p"))).toEqual(note("kept"));
  });

  it("refresh the list only when a note comes into being", async () => {
    const { t, calls } = scriptedTransport();
    setTransport(t);
    const qc = makeQueryClient();
    qc.setQueryData(queryKeys.note("project", "/p"), null);
    const invalidate = vi.spyOn(qc, "invalidateQueries");
    const save = saveNote(target, "new", qc);
    calls[0]!.reply.resolve(note("new"));
    await save;
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["projects"] });
  });
});
