import { describe, expect, it, vi } from "vitest";
import { chooseTransport, Channel, fileSrc, fileSrcKey, parseSse, scaleFactor, serveTransport, setTransport, type LocalScheme, type WindowBridge } from "./shell";

/** A fetch that answers commands from a table and streams the given event text. */
function fakeServer(replies: Record<string, [number, string]>, streamChunks: string[]) {
  const requests: { url: string; init?: RequestInit }[] = [];
  const fetchImpl = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    requests.push({ url, init });
    if (url.startsWith("/events")) {
      const body = new ReadableStream<Uint8Array>({
        start(c) {
          for (const chunk of streamChunks) c.enqueue(new TextEncoder().encode(chunk));
          c.close();
        },
      });
      return new Response(body, { status: 200 });
    }
    const name = url.replace("/ipc/", "");
    const [status, text] = replies[name] ?? [400, '"Command x not found"'];
    return new Response(text, { status });
  }) as typeof fetch;
  return { requests, fetchImpl };
}

describe("serve transport", () => {
  it("posts the arguments with the token and answers the reply", async () => {
    const { requests, fetchImpl } = fakeServer({ app_info: [200, '{"name":"Quorvelle"}'] }, []);
    const t = serveTransport({ token: "t0k", fetchImpl, pageId: "p1" });
    await expect(t.invoke("app_info", { a: null }, new Map())).resolves.toEqual({ name: "Quorvelle" });
    const init = requests[0]!.init!;
    expect(requests[0]!.url).toBe("/ipc/app_info");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer t0k");
    expect(init.body).toBe('{"a":null}');
    t.close();
  });

  it("rejects with the core's rejection value", async () => {
    const { fetchImpl } = fakeServer({ cancel_scan: [400, '{"kind":"no_scan","message":"No scan is running"}'] }, []);
    const t = serveTransport({ token: "t", fetchImpl, pageId: "p1" });
    await expect(t.invoke("cancel_scan", {}, new Map())).rejects.toEqual({ kind: "no_scan", message: "No scan is running" });
    t.close();
  });

  it("sends channels by reference and delivers their messages and global events in order", async () => {
    const frames = [
      'event: channel\ndata: {"channel":ID,"message":{"type":"queued"}}\n\n: keep-alive\n\n',
      'event: quorvelle:menu\ndata: "open_settings"\n\nevent: chan',
      'nel\ndata: {"channel":ID,"message":{"type":"done"}}\n\n',
    ];
    const ch = new Channel<unknown>();
    const seen: unknown[] = [];
    ch.onmessage = (m) => seen.push(m);
    const { requests, fetchImpl } = fakeServer({ start_scan: [200, "null"] }, frames.map((f) => f.replaceAll("ID", String(ch.id))));
    const t = serveTransport({ token: "t", fetchImpl, pageId: "page-9", retryMs: 60000 });
    const menu: unknown[] = [];
    await t.listen("quorvelle:menu", (p) => menu.push(p));
    await t.invoke("start_scan", { force: false }, new Map([["onEvent", ch]]));
    await new Promise((r) => setTimeout(r, 20));
    expect(JSON.parse(String(requests.find((r) => r.url === "/ipc/start_scan")!.init!.body))).toEqual({
      force: false,
      onEvent: { page: "page-9", channel: ch.id },
    });
    expect(requests[0]!.url).toBe("/events?page=page-9");
    expect(seen).toEqual([{ type: "queued" }, { type: "done" }]);
    expect(menu).toEqual(["open_settings"]);
    t.close();
  });

  it("delivers a channel's messages however long after the reply they come", async () => {
    vi.useFakeTimers();
    try {
      const ch = new Channel<unknown>();
      const seen: unknown[] = [];
      ch.onmessage = (m) => seen.push(m);
      let send: (text: string) => void = () => {};
      const fetchImpl = (async (input: RequestInfo | URL) => {
        if (String(input).startsWith("/events"))
          return new Response(
            new ReadableStream<Uint8Array>({
              start(c) {
                send = (text) => c.enqueue(new TextEncoder().encode(text));
              },
            }),
            { status: 200 },
          );
        return new Response("null", { status: 200 });
      }) as typeof fetch;
      const t = serveTransport({ token: "t", fetchImpl, pageId: "p", retryMs: 60000 });
      // A scan answers once it is under way and reports its end much later.
      await t.invoke("start_scan", { force: false }, new Map([["onEvent", ch]]));
      await vi.advanceTimersByTimeAsync(90000);
      send(`event: channel\ndata: {"channel":${ch.id},"message":{"type":"done"}}\n\n`);
      await vi.advanceTimersByTimeAsync(10);
      expect(seen).toEqual([{ type: "done" }]);
      t.close();
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps an unfinished event for the next chunk", () => {
    const got: [string, string][] = [];
    const rest = parseSse("event: a\ndata: 1\n\nevent: b\nda", (e, d) => got.push([e, d]));
    expect(got).toEqual([["a", "1"]]);
    expect(rest).toBe("event: b\nda");
  });
});

describe("scale factor", () => {
  it("asks the window bridge, and falls back to the page's pixel ratio", async () => {
    expect(await scaleFactor()).toBe(window.devicePixelRatio || 1);
    const asked: string[] = [];
    Object.defineProperty(window, "__QUORVELLE_BRIDGE__", {
      configurable: true,
      value: { window: async (op: string) => (asked.push(op), 2) },
    });
    try {
      expect(await scaleFactor()).toBe(2);
      expect(asked).toEqual(["scaleFactor"]);
    } finally {
      delete (window as { __QUORVELLE_BRIDGE__?: unknown }).__QUORVELLE_BRIDGE__;
    }
  });
});

describe("the scheme and key of a file's address", () => {
  // The window bridge's addresses as the desktop shell builds them: the
  // player's sounds through the audio route, the rest through the schemes.
  const bridgeLike = (audio: { prefix: string; query: string } | null): WindowBridge =>
    ({
      fileSrc: (scheme: LocalScheme, key: string) =>
        scheme === "quorvelle-audio" && audio ? audio.prefix + encodeURIComponent(key) + audio.query : `${scheme}://localhost/${encodeURIComponent(key)}`,
    }) as unknown as WindowBridge;
  const transports = [
    ["the window's audio route", () => bridgeLike({ prefix: "http://127.0.0.1:41234/audio/", query: "?t=0f3a" })],
    ["the window's schemes", () => bridgeLike(null)],
    ["serve mode", () => serveTransport({ token: "t k", origin: "http://127.0.0.1:9" })],
    ["serve mode on its cookie", () => serveTransport({ token: "" })],
  ] as const;
  const keys: [LocalScheme, string][] = [
    ["quorvelle-audio", "123"],
    ["quorvelle-audio", "b/45"],
    ["quorvelle-catalogue", "preview 7 & co?.ogg"],
    ["quorvelle-catalogue", ""],
  ];

  it.each(transports)("are read back from %s, a WAV copy's address too", (_, make) => {
    const made = make();
    if ("name" in made) setTransport(made);
    else {
      Object.defineProperty(window, "__QUORVELLE_BRIDGE__", { configurable: true, value: made });
      setTransport(chooseTransport());
    }
    try {
      for (const [scheme, key] of keys) {
        const url = fileSrc(scheme, key);
        expect(fileSrcKey(url), url).toEqual({ scheme, key });
        expect(fileSrcKey(`${url}${url.includes("?") ? "&" : "?"}as=wav`), url).toEqual({ scheme, key });
      }
      for (const other of ["https://example.com/preview.ogg", "quorvelle-audio://elsewhere/1", fileSrc("quorvelle-audio", "1").replace(/\/1(?=\?|$)/, "/1/2")])
        expect(fileSrcKey(other), other).toBeNull();
    } finally {
      setTransport(null);
      delete (window as { __QUORVELLE_BRIDGE__?: unknown }).__QUORVELLE_BRIDGE__;
    }
  });
});
