// The one place that knows how the page reaches the core. At start-up it picks
// a transport: the window bridge that the desktop shell injects, or the
// loopback serve mode (the page address carries a `token`), or, in builds made
// for development and component tests, the mock core. Everything else in the
// interface calls invoke, Channel, listen, fileSrc, openDialog and onDragDrop
// and never learns which transport answered.

export type Unlisten = () => void;

/** What a transport carries; channel arguments arrive already registered. */
export interface Transport {
  readonly name: "bridge" | "serve" | "mock";
  invoke(command: string, args: Record<string, unknown>, channels: Map<string, Channel<unknown>>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  fileSrc(scheme: LocalScheme, key: string): string;
  openDialog(options: DialogOptions): Promise<string[] | null>;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten>;
  /** Tells the core that the page has saved what the quit asked it to. */
  readyToQuit?(): Promise<void>;
}

export type LocalScheme = "quorvelle-audio" | "quorvelle-catalogue";

export interface DialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  /** File-name extensions to offer, without dots. */
  extensions?: string[];
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "leave" }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } };

let nextChannelId = 1;

/** A progress channel made for one call; the core's messages reach `onmessage` in order. */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    this.onmessage = onmessage ?? (() => {});
  }
}

/** The window bridge the desktop shell injects before the page's scripts run. */
export interface WindowBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a channel and answers the value to send in its argument's place. */
  channel(onMessage: (message: unknown) => void): unknown;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
  fileSrc(scheme: LocalScheme, key: string): string;
  openDialog(options: DialogOptions): Promise<string[] | null>;
  onDragDrop(handler: (event: DragDropEvent) => void): Unlisten | Promise<Unlisten>;
  /** The page's own window: "scaleFactor", "isMaximized", "isFullscreen", "startDragging", "toggleMaximize", "readyToQuit". */
  window?(op: string): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVELLE_BRIDGE__?: WindowBridge;
  }
}

function bridgeTransport(bridge: WindowBridge): Transport {
  return {
    name: "bridge",
    invoke(command, args, channels) {
      const wire: Record<string, unknown> = { ...args };
      for (const [key, ch] of channels) wire[key] = bridge.channel((m) => ch.onmessage(m));
      return bridge.invoke(command, wire);
    },
    async listen(event, handler) {
      return await bridge.listen(event, handler);
    },
    fileSrc: (scheme, key) => bridge.fileSrc(scheme, key),
    openDialog: (options) => bridge.openDialog(options),
    async onDragDrop(handler) {
      return await bridge.onDragDrop(handler);
    },
    async readyToQuit() {
      await bridge.window?.("readyToQuit");
    },
  };
}

// ---------------------------------------------------------------------------
// Serve mode: the program's loopback HTTP transport.
//
//   POST /ipc/<command>     body: the JSON arguments; header Authorization:
//                           Bearer <token>. 200 with the reply's JSON, or 400
//                           with the rejection's JSON.
//   GET /events?page=<id>   this page's stream (server-sent events): a global
//                           event arrives under its own name with its payload
//                           as data; a channel message arrives as the event
//                           "channel" with {"channel": n, "message": value}.
//                           Messages wait on the server until the page reads
//                           them, so calls need not wait for the stream.
//   GET /<scheme>/<key>     the two local URL schemes.
//   POST /quit-ready?page=<id>
//                           after the event "quorvelle:before-quit": the page
//                           has saved what it had pending.
//
// A channel argument is sent as {"page": <id>, "channel": n}.

export interface ServeOptions {
  token: string;
  origin?: string;
  fetchImpl?: typeof fetch;
  /** Delay before reconnecting a dropped event stream. */
  retryMs?: number;
  /** This page's stream id; a fresh random one by default. */
  pageId?: string;
}

function randomId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

/** Splits server-sent events out of a text buffer; answers the unread rest. */
export function parseSse(buffer: string, onEvent: (event: string, data: string) => void): string {
  let rest = buffer.replace(/\r\n?/g, "\n");
  let end: number;
  while ((end = rest.indexOf("\n\n")) >= 0) {
    const block = rest.slice(0, end);
    rest = rest.slice(end + 2);
    let event = "message";
    const data: string[] = [];
    for (const line of block.split("\n")) {
      if (line === "" || line.startsWith(":")) continue;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "event") event = value;
      else if (field === "data") data.push(value);
    }
    if (data.length > 0) onEvent(event, data.join("\n"));
  }
  return rest;
}

/** A browser page has no native picker that yields paths: ask for one per line. */
export async function promptForPaths(options: DialogOptions): Promise<string[] | null> {
  const answer = window.prompt(options.title ?? (options.directory ? "Folder path" : "File path"));
  if (answer === null) return null;
  const paths = answer
    .split("\n")
    .map((s) => s.trim())
    .filter((s) => s !== "");
  return paths.length === 0 ? null : options.multiple ? paths : paths.slice(0, 1);
}

export function serveTransport(opts: ServeOptions): Transport & { close(): void } {
  const origin = opts.origin ?? "";
  const doFetch = opts.fetchImpl ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));
  // Without a token in hand the page relies on the cookie the program set
  // when the page was first opened with one.
  const auth: Record<string, string> = opts.token ? { Authorization: `Bearer ${opts.token}` } : {};
  const pageId = opts.pageId ?? randomId();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, Channel<unknown>>();
  let streaming = false;
  let closed = false;
  let abort: AbortController | null = null;

  function deliver(event: string, data: string) {
    let value: unknown;
    try {
      value = JSON.parse(data);
    } catch {
      return; // Not JSON: skipped, the stream goes on.
    }
    if (event === "channel") {
      const m = value as { channel?: unknown; message?: unknown };
      if (typeof m.channel === "number") channels.get(m.channel)?.onmessage(m.message);
      return;
    }
    for (const h of [...(listeners.get(event) ?? [])]) h(value);
  }

  function openStream() {
    if (streaming || closed) return;
    streaming = true;
    abort = new AbortController();
    const signal = abort.signal;
    (async () => {
      const res = await doFetch(`${origin}/events?page=${encodeURIComponent(pageId)}`, { headers: auth, signal });
      if (!res.ok || !res.body) throw new Error(`event stream refused (${res.status})`);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buf = "";
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        buf = parseSse(buf + decoder.decode(value, { stream: true }), deliver);
      }
    })()
      .catch(() => {})
      .finally(() => {
        streaming = false;
        if (!closed && (listeners.size > 0 || channels.size > 0)) setTimeout(openStream, opts.retryMs ?? 1000);
      });
  }

  return {
    name: "serve",
    async invoke(command, args, chans) {
      const wire: Record<string, unknown> = { ...args };
      for (const [key, ch] of chans) {
        channels.set(ch.id, ch);
        wire[key] = { page: pageId, channel: ch.id };
      }
      if (chans.size > 0) openStream();
      // A channel stays registered for the page's life: a call may answer as
      // soon as its work is under way (a scan, a download, a match pass) and
      // report on its channel until the work ends, and the stream may deliver
      // messages well after the reply on a busy machine.
      const res = await doFetch(`${origin}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify(wire),
      });
      const text = await res.text();
      let value: unknown = text;
      try {
        value = text === "" ? null : JSON.parse(text);
      } catch {
        // Not JSON: the text itself is the reply or the rejection.
      }
      if (res.ok) return value;
      throw value;
    },
    async listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      openStream();
      return () => {
        set.delete(handler);
        if (set.size === 0) listeners.delete(event);
      };
    },
    fileSrc(scheme, key) {
      const base = `${origin}/${scheme}/${encodeURIComponent(key)}`;
      return opts.token ? `${base}?token=${encodeURIComponent(opts.token)}` : base;
    },
    openDialog: promptForPaths,
    async onDragDrop() {
      // Browsers do not reveal the paths of dropped files.
      return () => {};
    },
    async readyToQuit() {
      await doFetch(`${origin}/quit-ready?page=${encodeURIComponent(pageId)}`, { method: "POST", headers: auth });
    },
    close() {
      closed = true;
      abort?.abort();
    },
  };
}

// ---------------------------------------------------------------------------

let current: Transport | null = null;

/** Chooses the transport from what the page was started with. */
export function chooseTransport(): Transport | null {
  if (typeof window === "undefined") return null;
  if (window.__QUORVELLE_BRIDGE__) return bridgeTransport(window.__QUORVELLE_BRIDGE__);
  const token = new URLSearchParams(window.location.search).get("token");
  if (token) return serveTransport({ token });
  // Served by the program over http without a token in the address: the
  // program's cookie carries it. Vite's own servers use the mock instead.
  if (!__QUORVELLE_MOCK__ && window.location.protocol.startsWith("http")) return serveTransport({ token: "" });
  return null;
}

export function setTransport(t: Transport | null): void {
  current = t;
}

export function transport(): Transport {
  if (!current) current = chooseTransport();
  if (!current) throw new Error("No connection to the Quorvelle core.");
  return current;
}

/** Calls a command of the core; resolves with its reply, rejects with its rejection. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const plain: Record<string, unknown> = {};
  const channels = new Map<string, Channel<unknown>>();
  for (const [k, v] of Object.entries(args)) {
    if (v instanceof Channel) channels.set(k, v as Channel<unknown>);
    else plain[k] = v;
  }
  let t: Transport;
  try {
    t = transport();
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : e);
  }
  return t.invoke(command, plain, channels) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return transport().listen(event, handler as (p: unknown) => void);
}

/** The address at which media elements load a file of a local scheme. */
export function fileSrc(scheme: LocalScheme, key: string): string {
  return transport().fileSrc(scheme, key);
}

const LOCAL_SCHEMES: readonly LocalScheme[] = ["quorvelle-audio", "quorvelle-catalogue"];
// A key no file has, whose encoded form marks where the key sits in an address.
const KEY_MARK = "\u0001";
const ENCODED_MARK = encodeURIComponent(KEY_MARK);

/**
 * The scheme and key an address of `fileSrc` was made from, or null for any
 * other address. The transport's own `fileSrc` is asked where it puts the
 * key, so this never learns how a transport builds its addresses; the
 * `as=wav` a WAV copy's address carries is left aside.
 */
export function fileSrcKey(url: string): { scheme: LocalScheme; key: string } | null {
  const plain = url.replace(/[?&]as=wav$/, "");
  const t = transport();
  for (const scheme of LOCAL_SCHEMES) {
    const probe = t.fileSrc(scheme, KEY_MARK);
    const at = probe.indexOf(ENCODED_MARK);
    if (at < 0) continue;
    const head = probe.slice(0, at);
    const tail = probe.slice(at + ENCODED_MARK.length);
    if (plain.length < head.length + tail.length || !plain.startsWith(head) || !plain.endsWith(tail)) continue;
    const encoded = plain.slice(head.length, plain.length - tail.length);
    // An encoded key holds none of these: the address is another one.
    if (/[/?&#]/.test(encoded)) continue;
    try {
      return { scheme, key: decodeURIComponent(encoded) };
    } catch {
      return null;
    }
  }
  return null;
}

export function openDialog(options: DialogOptions): Promise<string[] | null> {
  return transport().openDialog(options);
}

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  return transport().onDragDrop(handler);
}

/** The display's scale factor: the window's own in the desktop window, the page's pixel ratio elsewhere. */
export async function scaleFactor(): Promise<number> {
  if (typeof window === "undefined") return 1;
  const bridge = window.__QUORVELLE_BRIDGE__;
  if (bridge?.window) {
    const value = await bridge.window("scaleFactor");
    if (typeof value === "number" && value > 0) return value;
  }
  return window.devicePixelRatio || 1;
}
