// Browser flows. Each takes a page, the app's address and what it runs against.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { writeLiveSets, writeToneWav } from "./livesets.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
/** Screenshots go to the build folder, never into the repository's tracked files. */
export const shotsDir = process.env.QUORVELLE_SHOTS ?? path.join(repo, "build", "ui-e2e");

const SETS = [
  { name: "Velvet Tide", tempo: 128, key: "A Minor" },
  { name: "Night Drive", tempo: 92.5, key: "E Minor" },
  { name: "Amber Pulse", tempo: 174, key: "F# Major" },
  { name: "Glass Orbit", tempo: 110, key: "D Major" },
];

const rowCells = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("[role=grid][aria-label=Projects] [role=row][data-row-id]")]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
      .map((r) => [...r.querySelectorAll("[role=gridcell]")].map((c) => c.textContent.trim())),
  );

/** Calls one of the program's commands directly, as a script would. */
async function ipc(url, name, args) {
  const u = new URL(url);
  const r = await fetch(`${u.origin}/ipc/${name}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${u.searchParams.get("token")}` },
    body: JSON.stringify(args),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${name} refused: ${text}`);
  return JSON.parse(text);
}

async function until(what, ms, check) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

export const flows = [
  {
    name: "first run: add a folder of Live Sets, scan, then sort and filter the projects",
    needs: ["list_roots_cmd", "add_root_cmd", "folder_preview", "library_stats", "projects_page", "facets_cmd"],
    async run(page, url, target) {
      const real = target.against === "the program";
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-sets-"));
      try {
        writeLiveSets(dir, SETS);
        page.on("dialog", (d) => void d.accept(dir));
        await page.goto(url);
        await page.getByRole("heading", { name: "Where are your projects?" }).waitFor({ timeout: 20000 });
        await page.getByRole("button", { name: "Choose folder…" }).click();
        const count = page.getByText(/^\d+ projects?$/);
        await count.waitFor({ timeout: 15000 });
        if (real && (await count.textContent()) !== `${SETS.length} projects`) throw new Error(`folder preview says ${await count.textContent()}`);
        await page.getByRole("button", { name: "Next" }).click();
        await page.getByRole("heading", { name: "Where do your bounces go?" }).waitFor();
        await page.getByRole("button", { name: "Skip for now" }).click();
        const cont = page.getByRole("button", { name: "Continue" });
        await cont.waitFor();
        await until("Continue enabled", 10000, () => cont.isEnabled());
        await cont.click();
        await page.getByRole("heading", { name: "Ready to scan" }).waitFor();
        await page.getByRole("button", { name: "Scan", exact: true }).click();
        // The scan shows its progress, then the ready moment.
        await page.getByRole("heading", { name: /^(Scanning your projects|Your library is ready!)$/ }).first().waitFor({ timeout: 10000 });
        await page.getByRole("heading", { name: "Your library is ready!" }).waitFor({ timeout: 60000 });
        await page.getByRole("button", { name: "Open Projects" }).click();
        await page.getByRole("grid", { name: "Projects" }).waitFor();
        const rows = await until("rows listed", 15000, async () => {
          const r = await rowCells(page);
          return r.length >= (real ? SETS.length : 2) ? r : null;
        });
        // Name, Version, BPM, Key, Modified (and the actions cell).
        for (const r of rows) if (!/^\d+\.\d/.test(r[2])) throw new Error(`tempo cell ${JSON.stringify(r)}`);
        if (real) {
          for (const s of SETS) {
            const r = rows.find((x) => x[0].startsWith(s.name));
            if (!r) throw new Error(`${s.name} not listed: ${JSON.stringify(rows)}`);
            if (!r[2].startsWith(s.tempo.toFixed(1)) || r[3] !== s.key) throw new Error(`${s.name} shows ${JSON.stringify(r)}`);
          }
        }

        const bpm = page.getByRole("columnheader", { name: "BPM" });
        await bpm.click();
        await until("sorted by BPM ascending", 10000, async () => {
          if ((await bpm.getAttribute("aria-sort")) !== "ascending") return false;
          const t = (await rowCells(page)).map((r) => parseFloat(r[2]));
          return t.length > 1 && t.every((v, i) => i === 0 || t[i - 1] <= v);
        });
        await bpm.click();
        await until("sorted by BPM descending", 10000, async () => {
          const t = (await rowCells(page)).map((r) => parseFloat(r[2]));
          return (await bpm.getAttribute("aria-sort")) === "descending" && t.every((v, i) => i === 0 || t[i - 1] >= v);
        });

        const wanted = real ? "Night" : (await rowCells(page))[0][0].split(" ")[0];
        await page.getByRole("textbox", { name: "Filter projects" }).fill(wanted);
        await until(`filtered by "${wanted}"`, 10000, async () => {
          const r = await rowCells(page);
          return r.length > 0 && r.every((x) => x[0].toLowerCase().includes(wanted.toLowerCase()) || x[0].includes("Has a note"));
        });
        await page.getByRole("textbox", { name: "Filter projects" }).fill("");
        await until("all rows back", 10000, async () => (await rowCells(page)).length >= rows.length);
        await page.getByRole("grid", { name: "Projects" }).locator("[role=row][data-row-id]").first().click();
        await page.waitForTimeout(400);
        fs.mkdirSync(shotsDir, { recursive: true });
        await page.screenshot({ path: path.join(shotsDir, real ? "projects.png" : "projects-mock.png") });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "the samples of a newly scanned set are analysed without anyone asking",
    needs: ["add_root_cmd", "background_status", "library_stats"],
    realOnly: true,
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-analysed-"));
      try {
        await ipc(url, "add_root_cmd", { path: dir });
        await until("the folder watched", 20000, async () => (await ipc(url, "background_status", {})).watching);
        const samples = [220, 330, 440].map((hz) => path.join(dir, "Samples", `tone ${hz}.wav`));
        samples.forEach((file, i) => writeToneWav(file, { hz: [220, 330, 440][i] }));
        // Saved while the program runs; nobody presses Scan or Analyse.
        writeLiveSets(dir, [{ name: "Tape Loops", tempo: 120, key: "C Major", samples }]);
        await until("the samples analysed", 120000, async () => {
          const stats = await ipc(url, "library_stats", {});
          return stats.samples_analysed >= samples.length ? stats : false;
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "a set saved into a project folder after start-up is listed without a scan",
    needs: ["add_root_cmd", "background_status", "projects_page"],
    realOnly: true,
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-watched-"));
      try {
        await ipc(url, "add_root_cmd", { path: dir });
        await until("the folder watched", 20000, async () => (await ipc(url, "background_status", {})).watching);
        await page.goto(url);
        await page.getByTestId("title-bar").waitFor({ timeout: 15000 });
        // Saved while the program runs; nobody presses Scan.
        writeLiveSets(dir, [{ name: "Harbor Lights", tempo: 121, key: "G Minor" }]);
        const row = await until("the new set listed", 90000, async () =>
          (await rowCells(page)).find((r) => r[0].startsWith("Harbor Lights")),
        );
        if (!row[2].startsWith("121.0") || row[3] !== "G Minor") throw new Error(`listed as ${JSON.stringify(row)}`);
        const status = await ipc(url, "background_status", {});
        if (status.last_pass_at === null) throw new Error(`no background pass recorded: ${JSON.stringify(status)}`);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "the frame loads with its title bar",
    async run(page, url) {
      await page.goto(url);
      await page.getByTestId("title-bar").waitFor({ timeout: 15000 });
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      if (bg !== "rgb(18, 18, 18)") throw new Error(`page background is ${bg}`);
    },
  },
  {
    name: "the sidebar shows the sections",
    async run(page, url) {
      // A library without projects opens the first-run flow on the projects
      // page; any other page shows the frame with its sidebar.
      await page.goto(url);
      await page.evaluate(() =>
        localStorage.setItem("quorvelle.ui", JSON.stringify({ state: { page: "settings" }, version: 0 })),
      );
      await page.reload();
      const nav = page.getByRole("list", { name: "Sections" });
      await nav.waitFor({ timeout: 15000 });
      for (const label of ["Projects", "Plugins", "Samples", "Presets", "Collections"]) {
        await nav.getByRole("button", { name: new RegExp(`^${label}`) }).waitFor();
      }
      await page.getByTestId("app-version").waitFor();
    },
  },
  {
    name: "a page change persists across a reload",
    async run(page, url) {
      await page.goto(url);
      await page.evaluate(() =>
        localStorage.setItem("quorvelle.ui", JSON.stringify({ state: { page: "settings" }, version: 0 })),
      );
      await page.reload();
      const nav = page.getByRole("list", { name: "Sections" });
      await nav.getByRole("button", { name: /^Samples/ }).click();
      await page.getByRole("heading", { level: 1, name: "Samples" }).waitFor();
      await page.reload();
      await page.getByRole("heading", { level: 1, name: "Samples" }).waitFor({ timeout: 15000 });
      const current = await nav.getByRole("button", { name: /^Samples/ }).getAttribute("aria-current");
      if (current !== "page") throw new Error(`Samples is not the current page after reload (${current})`);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quorvelle.ui") ?? "{}"));
      if (stored?.state?.page !== "samples" || stored?.version !== 0) throw new Error(`stored ${JSON.stringify(stored)}`);
    },
  },
];
