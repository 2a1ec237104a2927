// A small page shown until the full interface is built into the program: it
// proves the transport works by asking the core who it is.
const root = document.getElementById("root");
const main = document.createElement("main");
root.appendChild(main);

function line(tag, text, cls) {
  const el = document.createElement(tag);
  el.textContent = text;
  if (cls) el.className = cls;
  main.appendChild(el);
  return el;
}

line("h1", "Quorvelle");
const status = line("p", "Connecting to the core\u2026", "muted");

// In the window the bridge carries commands; in serve mode the page posts them.
const bridge = window.__QUORVELLE_BRIDGE__;
const ask = bridge
  ? bridge.invoke("app_info", {}).then(
      (body) => ({ ok: true, body }),
      (e) => ({ ok: false, body: e }),
    )
  : fetch("/ipc/app_info", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}", credentials: "same-origin" })
      .then((r) => r.json().then((body) => ({ ok: r.ok, body })));
ask
  .then(({ ok, body }) => {
    if (!ok) throw new Error(typeof body === "string" ? body : body.message);
    status.textContent = `${body.name} ${body.version} is running (${body.arch}).`;
    line("p", "The full interface is not part of this build yet; build ui/ (scripts/run does) to see it.", "muted");
  })
  .catch((e) => {
    status.textContent = `The core did not answer: ${e.message}`;
  });
