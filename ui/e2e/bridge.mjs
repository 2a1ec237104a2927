// A scripted window bridge for the browser flows: the page talks to it as to
// the desktop shell's bridge. Commands it was given replies for are answered
// from the script (or held, or refused); every other command goes to the real
// program over its loopback address. Flows use it for states this build of
// the program never reaches (an update on offer, a wheel program to dock).

/** Installs the bridge before the page's scripts run; `replies` maps command names to replies. */
export async function scriptedBridge(page, url, replies) {
  const u = new URL(url);
  await page.addInitScript(
    ({ origin, token, replies }) => {
      const listeners = new Map();
      const channels = [];
      const state = { replies, calls: [], channels, held: [] };
      window.__e2e = {
        state,
        reply: (name, value) => (state.replies[name] = value),
        emit: (event, payload) => [...(listeners.get(event) ?? [])].forEach((h) => h(payload)),
        send: (message) => channels.at(-1)?.(message),
        /** Answers every held call of a command. */
        answer: (name, value) => {
          for (const h of state.held.filter((x) => x.name === name)) h.resolve(value);
          state.held = state.held.filter((x) => x.name !== name);
        },
      };
      window.__QUORVELLE_BRIDGE__ = {
        async invoke(command, args) {
          state.calls.push({ command, args });
          if (command in state.replies) {
            const r = state.replies[command];
            if (r === "hold") return new Promise((resolve) => state.held.push({ name: command, resolve }));
            if (r && typeof r === "object" && "reject" in r) throw r.reject;
            return structuredClone(r);
          }
          const res = await fetch(`${origin}/ipc/${encodeURIComponent(command)}`, {
            method: "POST",
            headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
            body: JSON.stringify(args),
          });
          const text = await res.text();
          let value = text;
          try {
            value = text === "" ? null : JSON.parse(text);
          } catch {
            // The text itself.
          }
          if (res.ok) return value;
          throw value;
        },
        channel(onMessage) {
          channels.push(onMessage);
          return { channel: channels.length };
        },
        listen(event, handler) {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event).add(handler);
          return () => listeners.get(event).delete(handler);
        },
        fileSrc: (scheme, key) => `${origin}/${scheme}/${encodeURIComponent(key)}?token=${encodeURIComponent(token)}`,
        openDialog: async () => null,
        onDragDrop: () => () => {},
      };
    },
    { origin: u.origin, token: u.searchParams.get("token"), replies },
  );
}
