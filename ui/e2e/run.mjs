// Runs the browser flows against the real program in serve mode with a
// temporary home, or, when the program cannot serve (not built, or built
// without the serve mode), against the mock core under Vite's preview server.
// Prints one line "e2e: N passed, N failed [against ...]" and exits non-zero
// on a failure.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "./browser.mjs";
import { flows, shotsDir } from "./flows.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, "..");
const repo = path.resolve(uiDir, "..");

function waitForLine(child, pattern, ms) {
  return new Promise((resolve) => {
    let buf = "";
    const timer = setTimeout(() => resolve(null), ms);
    const onData = (d) => {
      buf += d.toString();
      const m = pattern.exec(buf);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", () => {
      clearTimeout(timer);
      resolve(null);
    });
  });
}

/** Asks a server to quit; makes sure it does not outlive the run. */
function ender(child) {
  const exited = new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));
  return async () => {
    child.kill("SIGTERM");
    const t = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(t);
  };
}

/**
 * Which of these commands the program does not know yet. Each is posted with
 * no arguments: a known command refuses them, an unknown one says so by name.
 * Only commands without effects on empty arguments may be asked.
 */
async function missingCommands(url, names) {
  const u = new URL(url);
  const token = u.searchParams.get("token");
  const out = [];
  for (const name of names) {
    const r = await fetch(`${u.origin}/ipc/${name}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: "{}",
    });
    const text = await r.text();
    if (text.includes(`Command ${name} not found`)) out.push(name);
  }
  return out;
}

/** The program, or with `dev` the developer's program that serves the built-in test catalogue. */
function findProgram(dev = false) {
  const name = dev ? "quorvelle_app_dev" : "quorvelle_app";
  const given = process.env.QUORVELLE_APP && (dev ? path.join(path.dirname(process.env.QUORVELLE_APP), name) : process.env.QUORVELLE_APP);
  const candidates = [given, path.join(repo, "build/test/app", name), path.join(repo, "build/release/app", name)];
  return candidates.find((p) => p && fs.existsSync(p)) ?? null;
}

async function startProgram(dev = false) {
  const program = findProgram(dev);
  if (!program) return null;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-home-"));
  // Opening a file hands it to the system's opener: a recording one stands in
  // for it, so flows can see what would have been opened.
  const bin = path.join(home, "bin");
  const openLog = path.join(home, "opened.log");
  fs.mkdirSync(bin);
  for (const name of ["open", "xdg-open"]) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openLog}'\n`, { mode: 0o755 });
  }
  const child = spawn(program, ["--serve"], {
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"), DISPLAY: "" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const url = await waitForLine(child, /http:\/\/127\.0\.0\.1:\d+\/\S*token=\S+/, 20000);
  const end = ender(child);
  const stop = async () => {
    await end();
    fs.rmSync(home, { recursive: true, force: true });
  };
  if (!url) {
    await stop();
    return null;
  }
  return { url, stop, against: "the program", openLog, missing: (names) => missingCommands(url, names) };
}

async function startMock() {
  const vite = path.join(uiDir, "node_modules/.bin/vite");
  const build = spawn(vite, ["build", "--outDir", "dist-mock", "--emptyOutDir"], {
    cwd: uiDir,
    env: { ...process.env, QUORVELLE_MOCK: "1" },
    stdio: "ignore",
  });
  const code = await new Promise((r) => build.on("exit", r));
  if (code !== 0) throw new Error("building the mock page failed");
  const child = spawn(vite, ["preview", "--outDir", "dist-mock", "--port", "0", "--strictPort", "false"], {
    cwd: uiDir,
    env: { ...process.env, QUORVELLE_MOCK: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const url = await waitForLine(child, /http:\/\/127\.0\.0\.1:\d+\//, 20000);
  if (!url) throw new Error("the preview server did not start");
  return { url: `${url}?mock=empty`, stop: ender(child), against: "the mock core", missing: async () => [] };
}

const target = (process.env.QUORVELLE_E2E_MOCK === "1" ? null : await startProgram()) ?? (await startMock());
// The developer's program, started on the first flow that asks for it.
let devTarget;
let passed = 0;
let failed = 0;
let skipped = 0;
try {
  // QUORVELLE_E2E_FLOW runs only the flows whose name holds that text.
  const only = process.env.QUORVELLE_E2E_FLOW;
  for (const flow of flows.filter((f) => !only || f.name.includes(only))) {
    // A flow that watches the real program's files has nothing to watch in the mock.
    if (flow.realOnly && target.against !== "the program") {
      skipped++;
      console.log(`skip ${flow.name}: needs the real program`);
      continue;
    }
    let on = target;
    if (flow.devProgram) {
      if (devTarget === undefined) devTarget = target.against === "the program" ? await startProgram(true) : null;
      if (!devTarget) {
        skipped++;
        console.log(`skip ${flow.name}: needs quorvelle_app_dev, built with: cmake --build --preset test --target quorvelle_app_dev`);
        continue;
      }
      on = devTarget;
    }
    // A flow that needs commands the program does not have yet is skipped, and says so.
    const missing = await on.missing(flow.needs ?? []);
    if (missing.length > 0) {
      skipped++;
      console.log(`skip ${flow.name}: the program has no ${missing.join(", ")} yet`);
      continue;
    }
    const { context, close } = await launch();
    let page = null;
    try {
      page = await context.newPage();
      await flow.run(page, on.url, on);
      passed++;
      console.log(`ok   ${flow.name}`);
    } catch (e) {
      failed++;
      // The first lines name the step and, for a locator, what it waited on.
      const why = e instanceof Error ? e.message.split("\n").filter((l) => l.trim()).slice(0, 6).join("\n     ") : String(e);
      console.log(`FAIL ${flow.name}: ${why}`);
      // What the page showed when the flow failed, for a person to look at.
      await page
        ?.screenshot({ path: path.join(shotsDir, `failed-${flow.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}.png`) })
        .catch(() => {});
    } finally {
      await close();
    }
  }
} finally {
  await target.stop();
  await devTarget?.stop();
}
console.log(`e2e: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""} (against ${target.against})`);
process.exit(failed === 0 ? 0 : 1);
