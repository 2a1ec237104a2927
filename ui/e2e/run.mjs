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
import { flows } from "./flows.mjs";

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

function findProgram() {
  const candidates = [process.env.QUORVELLE_APP, path.join(repo, "build/test/app/quorvelle_app"), path.join(repo, "build/release/app/quorvelle_app")];
  return candidates.find((p) => p && fs.existsSync(p)) ?? null;
}

async function startProgram() {
  const program = findProgram();
  if (!program) return null;
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-home-"));
  const child = spawn(program, ["--serve"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"), DISPLAY: "" },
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
  return { url, stop, against: "the program" };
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
  return { url: `${url}?mock=empty`, stop: ender(child), against: "the mock core" };
}

const target = (process.env.QUORVELLE_E2E_MOCK === "1" ? null : await startProgram()) ?? (await startMock());
let passed = 0;
let failed = 0;
try {
  for (const flow of flows) {
    const { context, close } = await launch();
    try {
      const page = await context.newPage();
      await flow.run(page, target.url);
      passed++;
      console.log(`ok   ${flow.name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${flow.name}: ${e instanceof Error ? e.message.split("\n")[0] : e}`);
    } finally {
      await close();
    }
  }
} finally {
  await target.stop();
}
console.log(`e2e: ${passed} passed, ${failed} failed (against ${target.against})`);
process.exit(failed === 0 ? 0 : 1);
