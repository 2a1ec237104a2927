import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { api } from "./api";
import { Channel, setTransport, type Transport } from "./shell";

interface Call {
  command: string;
  keys: string[];
  args: Record<string, unknown>;
}

function recording(): { calls: Call[]; t: Transport } {
  const calls: Call[] = [];
  return {
    calls,
    t: {
      name: "mock",
      async invoke(command, args, channels) {
        calls.push({ command, keys: [...Object.keys(args), ...channels.keys()], args });
        return null;
      },
      listen: async () => () => {},
      fileSrc: () => "",
      openDialog: async () => null,
      onDragDrop: async () => () => {},
    },
  };
}

afterEach(() => setTransport(null));

/** Calls every api function with placeholder values, leaving optional ones out. */
async function callAll(): Promise<Map<string, Call>> {
  const { calls, t } = recording();
  setTransport(t);
  const byFn = new Map<string, Call>();
  for (const [name, fn] of Object.entries(api)) {
    const f = fn as (...a: unknown[]) => Promise<unknown>;
    // Handlers are functions; everything else takes a placeholder.
    const params = Array.from({ length: f.length }, () => "x" as unknown);
    if (name === "samplesPage") params[0] = { limit: 1, offset: 0, includeHidden: false, missingOnly: false, minProjects: 0 };
    const src = f.toString();
    if (/onEvent|onProgress/.test(src)) params[params.length - 1] = () => {};
    await f(...params);
    byFn.set(name, calls.at(-1)!);
  }
  return byFn;
}

// The core's own list of commands with their argument keys, when this
// checkout holds it.
function coreTable(): Map<string, string[]> | null {
  const file = path.resolve(__dirname, "../../../app/tests/command_table_expected.hpp");
  if (!fs.existsSync(file)) return null;
  const text = fs.readFileSync(file, "utf8");
  const table = new Map<string, string[]>();
  for (const m of text.matchAll(/\{"(\w+)", \{(.*?)\}, (?:true|false)\}/g)) {
    table.set(m[1]!, [...m[2]!.matchAll(/\{"(\w+)", "/g)].map((k) => k[1]!));
  }
  return table;
}

describe("api", () => {
  it("sends camelCase keys, with optional ones as explicit null", async () => {
    const calls = await callAll();
    for (const [, c] of calls) {
      for (const k of c.keys) expect(k).toMatch(/^[a-z][A-Za-z]*$/);
    }
    expect(calls.get("addRoot")!.args).toEqual({ path: "x", kind: null });
    expect(calls.get("facets")!.args).toEqual({ playlistId: null });
    expect(calls.get("openInLive")!.args).toEqual({ setPath: "x", appPath: null });
    expect(calls.get("samplesPage")!.args).toMatchObject({ playlistId: null, text: null, sort: "usage", dir: "desc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects" });
    expect(calls.get("playlistItems")!.args).toEqual({ id: "x", limit: 9007199254740991, offset: 0 });
    expect(calls.get("catalogueBanner")!.args).toEqual({ itemId: "", what: "banner" });
  });

  it("hands progress handlers over as channels", async () => {
    const seen: unknown[] = [];
    let channel: Channel<unknown> | undefined;
    setTransport({
      ...recording().t,
      async invoke(_c, _a, channels) {
        channel = channels.get("onEvent");
        channel?.onmessage({ type: "queued" });
        return null;
      },
    });
    await api.startScan(null, false, (e) => seen.push(e));
    expect(channel).toBeInstanceOf(Channel);
    expect(seen).toEqual([{ type: "queued" }]);
  });

  it("matches the core's command list", async (ctx) => {
    const table = coreTable();
    if (!table) ctx.skip();
    const calls = await callAll();
    const sent = new Map<string, string[]>();
    for (const c of calls.values()) sent.set(c.command, c.keys);
    for (const [command, keys] of sent) {
      expect(table!.has(command), command).toBe(true);
      expect([...keys].sort(), command).toEqual([...table!.get(command)!].sort());
    }
  });
});
