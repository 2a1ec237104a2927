// Runs the browser flows against the real program in serve mode, each with a
// temporary home, or, when the program cannot serve (not built, or built
// without the serve mode), against the mock core under Vite's preview server.
// Prints one line "e2e: N passed, N failed [against ...]" and exits non-zero
// on a failure.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser } from "./browser.mjs";
import { flows as mainFlows, shotsDir } from "./flows.mjs";
import { flows as troubleFlows } from "./troubles.mjs";
import { flows as styleFlows } from "./styles.mjs";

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
  let end = async () => {};
  const launch = async () => {
    const child = spawn(program, ["--serve"], {
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"), DISPLAY: "" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    const found = await waitForLine(child, /http:\/\/127\.0\.0\.1:\d+\/\S*token=\S+/, 20000);
    end = ender(child);
    return found;
  };
  const url = await launch();
  const stop = async () => {
    await end();
    fs.rmSync(home, { recursive: true, force: true });
  };
  if (!url) {
    await stop();
    return null;
  }
  const target = {
    url,
    stop,
    against: "the program",
    openLog,
    missing: (names) => missingCommands(target.url, names),
    /** Quits the program as a stop signal does, then starts it again on the same home; answers its new address. */
    async restart() {
      await end();
      target.url = await launch();
      if (!target.url) throw new Error("the program did not start again");
      return target.url;
    },
  };
  return target;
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

// Each flow runs against a program of its own (its own home, library and
// port), so flows cannot lean on what another left behind and may run side by
// side; flows that share a `sequence` name run in their listed order on one
// program. QUORVELLE_E2E_JOBS sets how many run at once (by default as many
// as there are cores, at least two); each runner keeps one browser and gives
// each flow a fresh context in it.
// The first program started also shows the program can serve at all.
let spare = process.env.QUORVELLE_E2E_MOCK === "1" ? null : await startProgram();
const mock = spare ? null : await startMock();
const only = process.env.QUORVELLE_E2E_FLOW;
const flows = [...mainFlows, ...troubleFlows, ...styleFlows];
const chosen = flows.filter((f) => !only || f.name.includes(only));
const units = [];
const bySequence = new Map();
for (const flow of chosen) {
  if (!flow.sequence) units.push([flow]);
  else if (bySequence.has(flow.sequence)) bySequence.get(flow.sequence).push(flow);
  else {
    const unit = [flow];
    bySequence.set(flow.sequence, unit);
    units.push(unit);
  }
}
// The longest units first, so none is left to run alone at the end.
units.sort((a, b) => Number(b.some((f) => f.long)) - Number(a.some((f) => f.long)));
const jobs = Math.max(1, Math.min(units.length, Number(process.env.QUORVELLE_E2E_JOBS) || Math.max(2, os.availableParallelism())));

let passed = 0;
let failed = 0;
let skipped = 0;
const against = mock ? mock.against : "the program";
const stops = [];

// A program is started ahead for the next unit while the current flows run,
// so no unit waits for a sanitizer-built program to start (seconds each).
// Units that run only against the developer's program take none.
let ahead = null;
let needing = units.filter((u) => u.some((f) => !f.devProgram)).length;

/** A program for one flow or sequence, or the mock when there is none; null when it cannot start. */
async function targetFor(dev) {
  if (mock) return dev ? null : mock;
  if (dev) return startProgram(true);
  // Taken before any wait, so two runners never share one program.
  const next = spare ? Promise.resolve(spare) : (ahead ?? startProgram());
  spare = null;
  ahead = null;
  needing--;
  if (needing > 0) ahead = startProgram();
  return next;
}

async function runUnit(browser, unit) {
  // Started on first need, kept for the rest of the unit.
  const targets = new Map();
  const on = async (dev) => {
    if (!targets.has(dev)) targets.set(dev, await targetFor(dev));
    return targets.get(dev);
  };
  try {
    for (const flow of unit) {
      const started = Date.now();
      const target = await on(Boolean(flow.devProgram));
      if (!target && !flow.devProgram) {
        failed++;
        console.log(`FAIL ${flow.name}: the program did not start`);
        continue;
      }
      // A flow that watches the real program's files has nothing to watch in the mock.
      if (flow.realOnly && mock) {
        skipped++;
        console.log(`skip ${flow.name}: needs the real program`);
        continue;
      }
      if (!target) {
        skipped++;
        console.log(`skip ${flow.name}: needs quorvelle_app_dev, built with: cmake --build --preset test --target quorvelle_app_dev`);
        continue;
      }
      // A flow that needs commands the program does not have yet is skipped, and says so.
      const missing = await target.missing(flow.needs ?? []);
      if (missing.length > 0) {
        skipped++;
        console.log(`skip ${flow.name}: the program has no ${missing.join(", ")} yet`);
        continue;
      }
      const { context, close } = await browser.newContext();
      let page = null;
      try {
        page = await context.newPage();
        await flow.run(page, target.url, target);
        passed++;
        console.log(`ok   ${flow.name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      } catch (e) {
        failed++;
        // The first lines name the step and, for a locator, what it waited on.
        const why = e instanceof Error ? e.message.split("\n").filter((l) => l.trim()).slice(0, 6).join("\n     ") : String(e);
        console.log(`FAIL ${flow.name}: ${why}`);
        // What the page showed when the flow failed, for a person to look at.
        fs.mkdirSync(shotsDir, { recursive: true });
        await page
          ?.screenshot({ path: path.join(shotsDir, `failed-${flow.name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}.png`) })
          .catch(() => {});
      } finally {
        await close().catch(() => {});
      }
    }
  } finally {
    // Programs end in the background; the run waits for them before it reports.
    for (const t of targets.values()) if (t && t !== mock) stops.push(t.stop());
  }
}

try {
  let next = 0;
  await Promise.all(
    Array.from({ length: jobs }, async () => {
      const browser = await startBrowser();
      try {
        while (next < units.length) await runUnit(browser, units[next++]);
      } finally {
        await browser.close();
      }
    }),
  );
} finally {
  if (spare) stops.push(spare.stop());
  if (ahead) stops.push(ahead.then((t) => t?.stop()));
  await Promise.all(stops);
  await mock?.stop();
}
console.log(`e2e: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""} (against ${against})`);
process.exit(failed === 0 ? 0 : 1);
