// Browser flows. Each takes a page, the app's address and what it runs against.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { toneSample, writeLive8Set, writeLiveSets, writePlainXmlSet, writeToneAiff, writeToneWav } from "./livesets.mjs";
import { scriptedBridge } from "./bridge.mjs";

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


/**
 * Clicks a button a row shows only while hovered. A list that refreshes under
 * the pointer (a filter's answer or a background analysis reordering rows)
 * can move this row away between the hover and the click, leaving another
 * row hovered, so the hover and the click are tried again together until the
 * click lands.
 */
async function clickOnHover(page, row, button) {
  const end = Date.now() + 30000;
  for (;;) {
    await page.mouse.move(4, 4);
    await row.hover();
    try {
      await button.click({ timeout: 3000 });
      return;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
  }
}

/**
 * Adds a folder to the library and waits for the background pass that the new
 * folder sets off, so the scan the flow starts next is the one that lists the
 * sets and the flow sees its outcome, not the pass's. The mock core has no
 * background passes.
 */
async function addRoot(url, dir) {
  const before = await ipc(url, "background_status", {}).catch(() => null);
  await ipc(url, "add_root_cmd", { path: dir });
  if (!before) return;
  await until("the background pass over the new folder", 30000, async () => {
    const s = await ipc(url, "background_status", {});
    return s.last_pass_at !== before.last_pass_at && s.state === "idle" && s.pending === 0;
  });
}

/** Adds a folder of generated sets to the library and scans until they are listed. */
async function libraryWith(page, url, sets, prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `quorvelle-${prefix}-`));
  writeLiveSets(dir, sets);
  await addRoot(url, dir);
  await page.goto(url);
  await page.getByRole("grid", { name: "Projects" }).waitFor({ timeout: 20000 });
  await rescan(page);
  for (const s of sets) await projectRow(page, s.name);
  return dir;
}

/** Selects a project and answers its note's text box once it can be edited. */
async function openProjectNote(page, name) {
  const inspector = page.getByTestId("inspector");
  await selectProject(page, name);
  await page.getByTestId("project-inspector").waitFor({ timeout: 10000 });
  const notes = inspector.getByRole("button", { name: /^Notes/ });
  if ((await notes.getAttribute("aria-expanded")) !== "true") await notes.click();
  const area = inspector.getByRole("textbox", { name: "Note" });
  await until("note editable", 10000, async () => !(await area.getAttribute("readonly")));
  return area;
}

async function rescan(page) {
  const scan = page.getByRole("banner").getByRole("button", { name: /^Scan/ }).or(page.getByRole("button", { name: "Scan", exact: true })).first();
  await until("Scan ready", 30000, async () => (await scan.textContent()) === "Scan");
  await scan.click();
  await until("scan finished", 60000, async () => (await scan.textContent()) === "Scan");
}

/** The row of a project, found by typing its name into the filter. */
async function projectRow(page, name) {
  await page.getByRole("textbox", { name: "Filter projects" }).fill(name);
  const row = page.getByRole("grid", { name: "Projects" }).locator("[role=row][data-row-id]").filter({ hasText: name }).first();
  await until(`${name} listed`, 30000, () => row.isVisible());
  return row;
}

/**
 * Selects a row of a list. On a loaded machine the first click can land while
 * the list is still being laid out anew under the pointer (the filter's answer
 * arriving), and no click reaches the row; it is repeated until the row says
 * it is selected, as a producer would click again.
 */
async function selectRow(page, row, what) {
  await until(`${what} selected`, 20000, async () => {
    if ((await row.getAttribute("aria-selected")) === "true") return true;
    await row.click({ timeout: 5000 });
    await page.waitForTimeout(300);
    return (await row.getAttribute("aria-selected")) === "true";
  });
  return row;
}

/** Selects a project's row, found by typing its name into the filter. */
async function selectProject(page, name) {
  return selectRow(page, await projectRow(page, name), name);
}

/**
 * Waits until no CSS transition or finite animation is running (a popover
 * opening, a panel sliding), so a screenshot shows the state at rest; endless
 * ones (spinners, skeleton pulses) do not count.
 */
async function settled(page) {
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity),
    null,
    { polling: "raf", timeout: 10000 },
  );
}

/** Holds the next request to a command until the returned function is called, so its loading state can be seen. */
async function holdOnce(page, glob) {
  let release;
  const held = new Promise((r) => (release = r));
  await page.route(
    glob,
    async (route) => {
      await held;
      await route.continue();
    },
    { times: 1 },
  );
  return release;
}

/** Opens the app on a page of the frame, whatever the library holds. */
async function openOn(page, url, uiPage) {
  await page.goto(url);
  await page.evaluate((p) => localStorage.setItem("quorvelle.ui", JSON.stringify({ state: { page: p }, version: 0 })), uiPage);
  await page.reload();
  // A dialog shown at start hides the frame from the accessibility tree, so wait by test id.
  await page.getByTestId("sidebar").waitFor({ timeout: 15000 });
}

const shot = async (page, name) => {
  fs.mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: path.join(shotsDir, name) });
};

const TEMPO_RIDE = {
  name: "Tempo Ride",
  tempo: 120,
  key: "A Minor",
  backups: 3,
  tracks: Array.from({ length: 40 }, (_, i) => `Layer ${i + 1}`),
  plugins: Array.from({ length: 40 }, (_, i) => (i % 3 === 0 ? ["Glass Verb", "Tape Warmth"] : ["Glass Verb"])),
  tempoEvents: [
    [-63072000, 120],
    [16, 124],
    [32, 126],
    [48, 90],
  ],
};

/** Sets that use `plugins` distinct plug-ins and `presets` distinct device presets between them. */
function catalogueSets(prefix, count, plugins, presets) {
  const perSet = (n, i) => Array.from({ length: Math.ceil(n / count) }, (_, k) => i * Math.ceil(n / count) + k).filter((k) => k < n);
  return Array.from({ length: count }, (_, i) => {
    const pl = perSet(plugins, i).map((k) => `${prefix} Synth ${String(k + 1).padStart(3, "0")}`);
    const pr = perSet(presets, i).map((k) => `/home/producer/Music/Presets/${prefix} Patch ${String(k + 1).padStart(3, "0")}.adv`);
    const tracks = Math.max(1, Math.ceil(Math.max(pl.length, pr.length) / 10));
    return {
      name: `${prefix} Set ${i + 1}`,
      tempo: 100 + i,
      key: "C Major",
      tracks: Array.from({ length: tracks }, (_, t) => `Track ${t + 1}`),
      plugins: Array.from({ length: tracks }, (_, t) => pl.slice(t * 10, t * 10 + 10)),
      presets: Array.from({ length: tracks }, (_, t) => pr.slice(t * 10, t * 10 + 10)),
    };
  });
}

async function openSection(page, name) {
  await page.getByRole("list", { name: "Sections" }).getByRole("button", { name: new RegExp(`^${name}`) }).click();
  await page.getByRole("heading", { level: 1, name }).waitFor({ timeout: 15000 });
}

/** Scrolls a grid to its end until every row is loaded; returns how many rows it shows. */
async function scrollToEnd(page, grid, want) {
  return until(`${want} rows loaded`, 60000, async () => {
    await grid.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const ids = await grid.evaluate((el) => el.querySelectorAll("[role=row][data-row-id]").length);
    const total = Number(await grid.getAttribute("aria-rowcount")) - 1;
    const lastIndex = await grid.evaluate((el) => Math.max(...[...el.querySelectorAll("[role=row][data-row-id]")].map((r) => Number(r.getAttribute("aria-rowindex")))));
    return total >= want && ids > 0 && lastIndex - 1 === total ? total : null;
  });
}

/** The main window's size when it opens, and the smallest the user can make it. */
const DEFAULT_WINDOW = { width: 1457, height: 834 };
const SMALLEST_WINDOW = { width: 960, height: 600 };

/** The columns each table shows before the user switches any on or off. */
const SHOWN_BY_DEFAULT = {
  Projects: ["name", "live_version", "tempo", "key", "modified", "actions"],
  Samples: ["sample", "key", "bpm", "length", "projects", "usage", "last_used", "actions"],
  Plugins: ["plugin", "usage", "projects", "instances", "format", "actions"],
  Presets: ["preset", "plugin", "tags", "projects", "uses", "last_used", "file", "actions"],
};

/** The columns of a table shown by default that its header leaves out. */
function droppedColumns(page, grid) {
  return page.evaluate(
    ({ grid, want }) => {
      const el = document.querySelector(`[role=grid][aria-label="${grid}"]`);
      const have = new Set([...(el?.querySelectorAll("[role=columnheader]") ?? [])].map((h) => h.getAttribute("data-column-id")));
      return want.filter((id) => !have.has(id));
    },
    { grid, want: SHOWN_BY_DEFAULT[grid] },
  );
}

/**
 * What a table does wrong with text too long for its column: text running
 * past its own cell into the next one, a row's text wrapping out of the row,
 * and a header or cell whose text is cut with no tooltip that reads it whole.
 * The first cut text of each column, in its header and in its rows, is
 * hovered as a producer would, and the tooltip it shows is read.
 */
async function cutText(page, shotOfTip = null) {
  const found = await page.evaluate(() => {
    const out = [];
    const cut = [];
    const seen = new Set();
    const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== "");
    for (const grid of document.querySelectorAll("[role=grid]")) {
      const name = grid.getAttribute("aria-label");
      const view = grid.getBoundingClientRect();
      for (const cell of grid.querySelectorAll("[role=columnheader], [role=gridcell]")) {
        const box = cell.getBoundingClientRect();
        if (box.bottom < view.top || box.top > view.bottom || box.width === 0 || box.left < view.left || box.right > view.right) continue;
        const header = cell.getAttribute("role") === "columnheader";
        const label = `${name} ${header ? "header" : "cell"} "${cell.textContent.trim().slice(0, 40)}"`;
        for (const el of [cell, ...cell.querySelectorAll("*")]) {
          if (!ownText(el)) continue;
          const cs = getComputedStyle(el);
          const r = el.getBoundingClientRect();
          // Text only a screen reader reads is clipped to nothing on purpose.
          if (cs.position === "absolute" && r.width <= 1) continue;
          const text = el.textContent.trim();
          const column = `${name} ${header ? "header" : "cell"} ${[...cell.parentElement.children].indexOf(cell)}`;
          if (cs.display !== "inline" && el.scrollWidth > el.clientWidth && !seen.has(column)) {
            seen.add(column);
            // Hovered near its start: a row's floating actions may cover its end.
            cut.push({ label, text, x: Math.max(r.left, box.left) + 3, y: r.top + r.height / 2 });
          }
          if (el !== cell && r.width > 0 && r.right > box.right + 1) out.push(`${label}: "${text}" runs past its cell`);
          // A row's text stays on one line: a wrapped date or name pushes its
          // second line out of the row's height.
          const lines = cs.display === "inline" ? el.getClientRects().length : Math.round(r.height / (parseFloat(cs.lineHeight) || r.height));
          if (lines > 1) out.push(`${label}: "${text}" wraps onto ${lines} lines`);
        }
      }
    }
    return { out, cut };
  });
  const tips = page.locator("[role=tooltip]");
  for (const c of found.cut) {
    await page.mouse.move(c.x, c.y);
    // A hovered row's floating actions lie over its last cells: there the pointer is on them.
    const onActions = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("[role=gridcell]")?.querySelector(".ndx-row-actions__plate") != null, c);
    if (onActions) continue;
    let said = null;
    try {
      await until(`a tooltip over "${c.text}"`, 3000, async () => {
        said = (await tips.count()) > 0 ? await tips.first().innerText() : null;
        return said !== null && said.includes(c.text);
      });
      if (shotOfTip) {
        await shot(page, shotOfTip);
        shotOfTip = null;
      }
    } catch {
      found.out.push(said === null ? `${c.label}: "${c.text}" is cut and shows no tooltip` : `${c.label}: "${c.text}" is cut and its tooltip reads "${said}"`);
    }
    await page.mouse.move(4, 4);
    await until("the tooltip gone", 3000, async () => (await tips.count()) === 0);
  }
  return found.out;
}

/** A producer's library: long names, several keys, plug-ins, presets, found and missing samples, AIFF, a Live 8 set and one set the library refuses. */
function producerLibrary(dir) {
  const wav = (f, hz) => toneSample(path.join(dir, "Samples", f), { hz, seconds: 0.5 });
  const aiff = (f, hz) => {
    const file = path.join(dir, "Samples", f);
    const { frames, rate } = writeToneAiff(file, { hz, seconds: 0.5 });
    return { path: file, frames, rate };
  };
  const gone = (f) => path.join(dir, "Old Drive", f);
  const kick = wav("Kick 909 Punchy Long Tail.wav", 60);
  const pad = aiff("Analog Pad C3 Warm Stereo.aif", 261.6);
  const vocal = wav("Vocal Chop Ahh Reverse 128bpm.wav", 440);
  const sets = [
    { name: "Late Night Drive (Extended Mix) v7 FINAL FINAL", tempo: 123.5, key: "E Harmonic Minor", tracks: ["Drums", "Bass", "Keys"], plugins: [["FabFilter Pro-Q 3", "Valhalla VintageVerb"], ["Serum"], ["Kontakt 7"]], presets: [[path.join(dir, "Presets", "Warm Sub Bass Long Release.adv")], [path.join(dir, "Presets", "Glassy Keys.adv")], []], samples: [kick, pad, vocal, gone("Snare Tight.wav")] },
    { name: "Sunday Sketch", tempo: 92, key: "C Major", plugins: [["Serum", "Soundtoys Decapitator"]], presets: [[path.join(dir, "Presets", "Glassy Keys.adv")]], samples: [kick, gone("Hat Loop 16th.wav")] },
    { name: "Club Edit 2019", tempo: 128, key: "F# Minor", plugins: [["Valhalla VintageVerb"]], samples: [pad, vocal] },
    { name: "Ambient Thing", tempo: 70, key: "D Dorian", plugins: [["Kontakt 7", "FabFilter Pro-Q 3"]], samples: [pad] },
    ...Array.from({ length: 14 }, (_, i) => ({ name: `Idea ${String(i + 1).padStart(2, "0")} — ${["bounce", "draft", "remix", "stems"][i % 4]}`, tempo: 100 + i * 3, key: ["A Minor", "G Major", "Bb Minor"][i % 3], plugins: [["Serum"]], samples: [kick] })),
  ];
  for (const f of ["Warm Sub Bass Long Release.adv", "Glassy Keys.adv"]) {
    fs.mkdirSync(path.join(dir, "Presets"), { recursive: true });
    fs.writeFileSync(path.join(dir, "Presets", f), "");
  }
  writeLiveSets(dir, sets);
  writeLive8Set(dir, { name: "Old Live 8 Jam", tempo: 138, tracks: ["Tapping", "Chords", "R Gt"] });
  writePlainXmlSet(dir, { name: "Saved As Plain XML", tempo: 120, key: "C Major" });
  return sets;
}

/**
 * Each flow runs on a fresh program unless it names a `sequence`, whose flows
 * share one program in their listed order; `long` ones are started first.
 */
export const flows = [
  {
    name: "a producer's library at the window's default size: every column shown by default is there, cut text has a tooltip that reads it whole, and every page as it looks",
    long: true,
    realOnly: true,
    needs: ["add_root_cmd", "projects_page", "samples_page", "plugins_ranked", "presets_page"],
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-producer-"));
      try {
        const sets = producerLibrary(dir);
        await page.setViewportSize(DEFAULT_WINDOW);
        await addRoot(url, dir);
        await page.goto(url);
        await page.getByRole("grid", { name: "Projects" }).waitFor({ timeout: 20000 });
        await rescan(page);
        // Live 8 names its tracks only by their user names: the Tracks tab lists them.
        await selectProject(page, "Old Live 8 Jam");
        const inspector = page.getByTestId("inspector");
        await inspector.getByRole("tab", { name: "Tracks" }).click();
        const tracks = inspector.getByRole("tabpanel").getByRole("listitem");
        await until("the Live 8 set's three tracks", 10000, async () => (await tracks.count()) === 3);
        const names = await tracks.allTextContents();
        if (!["Tapping", "Chords", "R Gt"].every((n, i) => names[i]?.includes(n))) throw new Error(`the Live 8 tracks read ${JSON.stringify(names)}`);
        await settled(page);
        await shot(page, "inspector-live8-tracks.png");
        await inspector.getByRole("tab", { name: "Overview" }).click();
        await projectRow(page, sets[0].name);
        await page.getByRole("textbox", { name: "Filter projects" }).fill("");
        const faults = [];
        // At the window's default size, with the inspector open beside each
        // list, and at the smallest window, where columns give way.
        for (const size of [DEFAULT_WINDOW, SMALLEST_WINDOW]) {
          await page.setViewportSize(size);
          const at = `${size.width} × ${size.height}`;
          for (const section of ["Projects", "Samples", "Plugins", "Presets"]) {
            await openSection(page, section);
            const grid = page.getByRole("grid", { name: section });
            const first = grid.locator("[role=row][data-row-id]").first();
            await first.waitFor({ timeout: 20000 });
            // Selected on its first cell: at a narrow window the row's middle is its buttons.
            await first.locator("[role=gridcell]").first().click();
            await page.mouse.move(4, 4);
            await settled(page);
            if (size === DEFAULT_WINDOW) for (const id of await droppedColumns(page, section)) faults.push(`${section} leaves out its ${id} column at ${at}`);
            faults.push(...(await cutText(page, `library-${section.toLowerCase()}${size === DEFAULT_WINDOW ? "" : "-narrow"}-tooltip.png`)).map((c) => `${c} at ${at}`));
            await shot(page, `library-${section.toLowerCase()}${size === DEFAULT_WINDOW ? "" : "-narrow"}.png`);
          }
        }
        await page.setViewportSize(DEFAULT_WINDOW);
        // A tag from the palette opens Samples filtered by exactly that tag.
        const kicks = await ipc(url, "samples_page", {
          limit: 5, offset: 0, includeHidden: false, missingOnly: false, minProjects: 1, playlistId: null, text: "Kick 909", sort: "usage", dir: "desc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects",
        }).catch((e) => ({ error: String(e) }));
        const kickId = kicks?.rows?.[0]?.sample_id;
        if (kickId === undefined) throw new Error(`no kick sample listed: ${JSON.stringify(kicks)}`);
        await ipc(url, "sample_tag_add", { sampleId: kickId, tag: "punchy kick" });
        // Tagged behind the page's back: a reload asks for the vocabulary afresh.
        await page.reload();
        await page.getByTestId("sidebar").waitFor({ timeout: 15000 });
        await page.keyboard.press("Control+K");
        const palette = page.getByRole("dialog", { name: "Command palette" });
        await palette.getByPlaceholder("Search library and settings…").fill("punchy");
        await palette.getByRole("option").filter({ hasText: /\d+ sounds?$/ }).first().click();
        await page.getByRole("heading", { level: 1, name: "Samples" }).waitFor({ timeout: 10000 });
        const samples = page.getByRole("grid", { name: "Samples" });
        await until("only the kick listed", 15000, async () => {
          const names = await samples.locator("[role=row][data-row-id]").allTextContents();
          return names.length === 1 && names[0].includes("Kick 909");
        });
        await shot(page, "palette-tag-samples.png");
        // Settings ▸ Folders on Linux: no Mac folder guard, and the plug-in
        // folders this system's formats name.
        await page.keyboard.press("Control+,");
        await page.getByRole("tab", { name: "Folders" }).click();
        const plugins = page.getByRole("region", { name: "Plugin folders" });
        await plugins.getByText("~/.vst3", { exact: true }).waitFor({ timeout: 10000 });
        if ((await page.getByText(/Full Disk Access|macOS|Library\/Audio\/Plug-Ins/).count()) > 0) throw new Error("Settings ▸ Folders names a Mac's places");
        await plugins.scrollIntoViewIfNeeded();
        await settled(page);
        await shot(page, "settings-folders.png");
        await page.getByRole("tab", { name: "About" }).click();
        await page.getByText(/^Linux · /).waitFor({ timeout: 10000 });
        if ((await page.getByText(/Linux · Intel/).count()) > 0) throw new Error("About names a maker for an x86-64 machine");
        await settled(page);
        await shot(page, "settings-about.png");
        if (faults.length > 0) {
          const all = [...new Set(faults)];
          console.log(all.map((c) => `     ${c}`).join("\n"));
          throw new Error(`${all.length} faults in the tables, the first: ${all[0]}`);
        }
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "plugins and presets: an empty library says there are none yet",
    // Begins on an empty library: these four run in order on one program.
    sequence: "empty library",
    needs: ["plugins_ranked", "presets_page", "library_stats"],
    realOnly: true,
    async run(page, url) {
      if ((await ipc(url, "library_stats", {})).plugins > 0) throw new Error("the library is not empty: run this flow first");
      await page.goto(url);
      await page.evaluate(() => localStorage.setItem("quorvelle.ui", JSON.stringify({ state: { page: "plugins" }, version: 0 })));
      await page.reload();
      await page.getByText("No plugins yet").waitFor({ timeout: 15000 });
      await page.getByText("Add a project folder to fill this list.").waitFor();
      await shot(page, "plugins-empty.png");
      await openSection(page, "Presets");
      await page.getByText("No presets yet").waitFor({ timeout: 15000 });
      await shot(page, "presets-empty.png");
    },
  },
  {
    name: "playlists: an empty library's sidebar says there are none yet, expanded and on the rail",
    sequence: "empty library",
    needs: ["playlists_list", "auto_playlists_list", "library_stats"],
    async run(page, url) {
      await openOn(page, url, "samples");
      const sidebar = page.getByTestId("sidebar");
      await sidebar.getByText("No sample playlists yet").waitFor({ timeout: 15000 });
      await sidebar.getByText("Built after the next scan").waitFor({ timeout: 15000 });
      await shot(page, "playlists-sidebar-empty.png");
      await page.getByRole("button", { name: "Toggle sidebar" }).click();
      await sidebar.getByRole("button", { name: "Playlists" }).click();
      const popover = page.getByTestId("rail-playlists");
      await popover.getByText("No sample playlists yet").waitFor({ timeout: 5000 });
      await settled(page);
      await shot(page, "playlists-rail-empty.png");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Toggle sidebar" }).click();
    },
  },
  {
    name: "first run: add a folder of Live Sets, scan, then sort and filter the projects",
    sequence: "empty library",
    long: true,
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
        // This system reads folders by their permissions alone: no step about
        // a system guard, and the summary says only what is true here.
        await page.getByRole("heading", { name: "Ready to scan" }).waitFor();
        if ((await page.getByText(/Full Disk Access|macOS/).count()) > 0) throw new Error("the first run names a Mac's folder guard");
        await page.getByText("A folder Quorvelle can't read shows “Can't be read” in Settings ▸ Folders, with the reason.").waitFor();
        await shot(page, "first-run-summary.png");
        await page.getByRole("button", { name: "Scan", exact: true }).click();
        // The scan shows its progress, then the ready moment.
        await page.getByRole("heading", { name: /^(Scanning your projects|Your library is ready!)$/ }).first().waitFor({ timeout: 10000 });
        await page.getByRole("heading", { name: "Your library is ready!" }).waitFor({ timeout: 60000 });
        await settled(page);
        await shot(page, real ? "library-ready.png" : "library-ready-mock.png");
        const ready = await page.getByRole("heading", { name: "Your library is ready!" }).evaluate((h) => [getComputedStyle(h).fontSize, getComputedStyle(h).lineHeight]);
        if (ready.join(" ") !== "40px 44px") throw new Error(`the ready title is ${ready.join(" / ")}`);
        // The screen rises in stages: the title, each figure one stagger after the last, then the actions.
        const stages = await page.locator(".ndx-ready__rise").evaluateAll((els) => els.map((e) => getComputedStyle(e).animationDelay));
        if (stages.join(" ") !== "0s 0.16s 0.24s 0.32s 0.56s") throw new Error(`the ready screen rises at ${stages.join(", ")}`);
        await page.getByRole("button", { name: "Open Projects" }).click();
        await page.getByRole("grid", { name: "Projects" }).waitFor();
        // The tour is offered once the first run ends; take it to its closing card.
        const offer = page.getByTestId("tour-offer");
        await offer.waitFor({ timeout: 5000 });
        await shot(page, real ? "tour-offer.png" : "tour-offer-mock.png");
        await offer.getByRole("button", { name: "Yes, show me" }).click();
        await page.getByRole("dialog", { name: "Your library" }).waitFor({ timeout: 5000 });
        await page.getByTestId("tour-spotlight").waitFor();
        await settled(page);
        await shot(page, real ? "tour-card.png" : "tour-card-mock.png");
        await page.keyboard.press("ArrowRight");
        await page.getByRole("dialog", { name: "Every project, in one list" }).waitFor();
        await settled(page);
        await shot(page, real ? "tour-card-table.png" : "tour-card-table-mock.png");
        for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowRight");
        const closing = page.getByRole("dialog", { name: "You’re set." });
        await closing.waitFor({ timeout: 5000 });
        await shot(page, real ? "tour-closing.png" : "tour-closing-mock.png");
        await closing.getByRole("button", { name: "Start using Quorvelle" }).click();
        await closing.waitFor({ state: "hidden" });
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
        await settled(page);
        fs.mkdirSync(shotsDir, { recursive: true });
        await page.screenshot({ path: path.join(shotsDir, real ? "projects.png" : "projects-mock.png") });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    // Runs while the library holds only the first run's sets, none of which uses a sample.
    name: "samples: a library whose sets use no samples says so; the list's loading and error states",
    sequence: "empty library",
    needs: ["samples_page", "library_stats"],
    async run(page, url) {
      await page.goto(url);
      await openSection(page, "Samples");
      await page.getByRole("heading", { name: "No samples yet" }).waitFor({ timeout: 15000 });
      await page.getByText("None of your scanned sets use samples yet.").waitFor();
      await shot(page, "samples-empty.png");

      // A list whose first page is slow shows skeleton rows; one that fails says why.
      await page.route("**/ipc/library_stats", (r) => r.fulfill({ contentType: "application/json", body: JSON.stringify({ projects: 4, projects_hidden: 0, samples: 120, sample_folder_only: 0 }) }));
      let release;
      const held = new Promise((r) => (release = r));
      await page.route("**/ipc/samples_page", async (r) => {
        await held;
        await r.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ kind: "Io", message: "disk I/O error" }) });
      });
      await page.reload();
      await page.getByRole("grid", { name: "Samples" }).waitFor({ timeout: 15000 });
      await until("skeleton rows", 10000, async () => (await page.locator("[role=grid][aria-label=Samples] .animate-pulse").count()) > 0);
      await shot(page, "samples-loading.png");
      release();
      await page.getByRole("alert").filter({ hasText: "Couldn't load this list." }).waitFor({ timeout: 15000 });
      await shot(page, "samples-error.png");
      await page.unrouteAll({ behavior: "ignoreErrors" });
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
    long: true,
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
        // The pass commits the project before its upkeep ends: the row may be
        // listed while the pass is still finishing.
        let status = await ipc(url, "background_status", {});
        try {
          await until("the pass ended", 30000, async () => {
            status = await ipc(url, "background_status", {});
            return status.last_pass_at !== null;
          });
        } catch {
          throw new Error(`no background pass recorded: ${JSON.stringify(status)}`);
        }
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "command palette: commands and tabs, live project search, nothing found and Show all",
    needs: ["add_root_cmd", "projects_page", "library_stats", "search_cmd"],
    async run(page, url) {
      const sets = Array.from({ length: 8 }, (_, i) => ({ name: `Palette ${["Dawn", "Dusk", "Ember", "Frost", "Gale", "Haze", "Isle", "Jade"][i]}`, tempo: 120 + i, key: "C Major" }));
      await libraryWith(page, url, sets, "palette");
      const dialog = page.getByRole("dialog", { name: "Command palette" });
      const input = dialog.getByPlaceholder("Search library and settings…");
      const option = (text) => dialog.getByRole("option").filter({ hasText: text }).first();
      const open = async () => {
        await page.locator("body").click({ position: { x: 5, y: 5 } });
        await page.keyboard.press("Control+K");
        await input.waitFor({ timeout: 10000 });
      };

      await open();
      for (const text of ["Scan now", "Go to Samples", "General", "Folders", "Library", "Collections", "Advanced", "About"]) {
        await option(text).waitFor({ timeout: 10000 });
      }
      await shot(page, "palette-empty.png");

      await input.pressSequentially("Palette", { delay: 30 });
      await option("Show all 8 in Projects").waitFor({ timeout: 15000 });
      await shot(page, "palette-results.png");
      await input.pressSequentially(" Frost", { delay: 30 });
      await until("results replaced", 15000, async () => (await option("Palette Dawn").count()) === 0 && (await option("Palette Frost").count()) === 1);
      await shot(page, "palette-narrowed.png");
      await option("Palette Frost").dispatchEvent("click");
      await dialog.waitFor({ state: "hidden", timeout: 10000 });
      const selected = page.getByRole("grid", { name: "Projects" }).locator("[role=row][aria-selected=true]");
      await until("the project selected", 15000, async () => ((await selected.textContent()) ?? "").includes("Palette Frost"));

      await open();
      await input.fill("zzqqxxvv");
      await dialog.getByText("Nothing found.").waitFor({ timeout: 10000 });
      await shot(page, "palette-nothing.png");

      await input.fill("Palette");
      await option("Show all 8 in Projects").dispatchEvent("click");
      await dialog.waitFor({ state: "hidden", timeout: 10000 });
      await until("filter text set", 10000, async () => (await page.getByRole("textbox", { name: "Filter projects" }).inputValue()) === "Palette");
      await shot(page, "palette-show-all.png");

      await open();
      await option("Palette").waitFor({ timeout: 10000 });
      await shot(page, "palette-recent.png");
    },
  },
  {
    name: "project inspector: selection, loading, readouts, long tabs and a project gone from disk",
    needs: ["add_root_cmd", "projects_page", "project_detail_cmd"],
    realOnly: true,
    async run(page, url) {
      const sets = [TEMPO_RIDE, { name: "Gone Soon", tempo: 98, key: "D Minor" }];
      const dir = await libraryWith(page, url, sets, "inspector");
      try {
        const inspector = page.getByTestId("inspector");
        await page.getByRole("textbox", { name: "Filter projects" }).fill("");
        await inspector.getByText("Select a project.").waitFor();
        await shot(page, "inspector-none.png");

        // Held back until it has been seen, the detail shows the skeleton first.
        const release = await holdOnce(page, "**/ipc/project_detail_cmd");
        await selectProject(page, "Tempo Ride");
        await page.getByTestId("inspector-skeleton").waitFor({ timeout: 5000 });
        await shot(page, "inspector-loading.png");
        release();
        await page.getByTestId("project-inspector").waitFor({ timeout: 10000 });
        await inspector.getByRole("heading", { name: "Tempo Ride" }).waitFor();
        const tempo = await inspector.getByRole("group", { name: "Tempo changes" }).textContent();
        if (!tempo.includes(" … ") || !tempo.includes("(3 changes)")) throw new Error(`tempo changes read ${tempo}`);
        await inspector.getByRole("button", { name: "automated · 3 changes" }).waitFor();
        if ((await inspector.getByRole("button", { name: "Backups (3)" }).getAttribute("aria-disabled")) === "true") throw new Error("Backups disabled");
        await shot(page, "inspector-project.png");

        // Forty tracks scroll inside the panel.
        await inspector.getByRole("tab", { name: "Tracks" }).click();
        const rows = inspector.getByRole("tabpanel").getByRole("listitem");
        await until("40 tracks listed", 5000, async () => (await rows.count()) === 40);
        const scrolls = await inspector.evaluate((el) => {
          const box = el.querySelector(".overflow-y-auto");
          const tall = box.scrollHeight > box.clientHeight;
          box.scrollTop = box.scrollHeight;
          return tall;
        });
        if (!scrolls) throw new Error("the tracks tab does not scroll");
        await settled(page);
        await shot(page, "inspector-tracks-scrolled.png");
        await inspector.getByRole("tab", { name: "Backups" }).click();
        await until("main set and three backups", 5000, async () => (await rows.count()) === 4);
        await inspector.getByRole("img", { name: "Main set" }).waitFor();
        await shot(page, "inspector-set-files.png");

        // Its folder deleted and scanned again, the project says it is gone from disk.
        fs.rmSync(path.join(dir, "Gone Soon Project"), { recursive: true, force: true });
        await rescan(page);
        await selectProject(page, "Gone Soon");
        const status = inspector.getByRole("group", { name: "Status" });
        await until("missing status shown", 15000, async () => (await status.textContent()).includes("No longer on disk"));
        await status.scrollIntoViewIfNeeded();
        await shot(page, "inspector-missing.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "project note: written, kept across a reload",
    needs: ["add_root_cmd", "projects_page", "project_detail_cmd", "note_get", "note_set"],
    realOnly: true,
    async run(page, url) {
      const dir = await libraryWith(page, url, [{ name: "Noted Tune", tempo: 101, key: "G Major" }], "notes");
      try {
        const inspector = page.getByTestId("inspector");
        const area = await openProjectNote(page, "Noted Tune");
        await area.fill("Vocals need a de-esser.\nSend to Ana.");
        await inspector.getByText("Saved").waitFor({ timeout: 10000 });
        await shot(page, "inspector-note.png");
        await page.reload();
        await selectProject(page, "Noted Tune");
        await until("note kept", 15000, async () => (await inspector.getByRole("textbox", { name: "Note" }).inputValue()) === "Vocals need a de-esser.\nSend to Ana.");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "project note: typed just before the quit, kept",
    needs: ["add_root_cmd", "projects_page", "project_detail_cmd", "note_get", "note_set"],
    realOnly: true,
    async run(page, url, target) {
      const dir = await libraryWith(page, url, [{ name: "Late Tune", tempo: 96, key: "D Minor" }], "quitnote");
      try {
        const area = await openProjectNote(page, "Late Tune");
        // The stop signal comes well inside the editor's save delay.
        await area.pressSequentially("Bounce the stems first.");
        const again = await target.restart();
        await page.goto(again);
        const kept = await openProjectNote(page, "Late Tune");
        await until("note kept through the quit", 15000, async () => (await kept.inputValue()) === "Bounce the stems first.");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "project backups: one opens in Live from the Backups menu",
    needs: ["add_root_cmd", "projects_page", "project_detail_cmd", "open_in_live"],
    realOnly: true,
    async run(page, url, target) {
      const dir = await libraryWith(page, url, [{ ...TEMPO_RIDE, name: "Backed Up" }], "backups");
      try {
        const inspector = page.getByTestId("inspector");
        await selectProject(page, "Backed Up");
        await inspector.getByRole("button", { name: "Backups (3)" }).click();
        const menu = page.getByRole("menu", { name: "Backups (newest first)" });
        await until("three backups", 10000, async () => (await menu.getByRole("menuitem").count()) === 3);
        await shot(page, "inspector-backups-menu.png");
        await menu.getByRole("menuitem").first().click();
        await until("the backup opened", 10000, () => fs.existsSync(target.openLog) && fs.readFileSync(target.openLog, "utf8").includes("Backup/Backed Up [2025-01-28 123015].als"));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "lists in a playlist and the filter bars: a long-named project leaves its playlist from its row; the plugin and preset bars wide and narrow",
    needs: ["add_root_cmd", "playlist_create", "playlist_add", "playlist_remove", "playlist_items", "projects_page", "plugins_ranked", "presets_page"],
    realOnly: true,
    async run(page, url) {
      const long = "Late Night Drive (Extended Mix) v7 FINAL FINAL — the take with the vocal chops";
      const vst3 = (name) => ({ name, format: "vst3" });
      const au = (name) => ({ name, format: "au" });
      const sets = [
        { name: long, tempo: 123.5, key: "E Minor", plugins: [["Glass Verb", vst3("Tape Warmth"), au("Round Bass")]], presets: [["/home/producer/Music/Presets/Warm Sub Bass Long Release.adv"]] },
        { name: "Sunday Sketch", tempo: 92, key: "C Major", plugins: [[vst3("Tape Warmth")]], presets: [["/home/producer/Music/Presets/Glassy Keys.adv"]] },
        { name: "Club Edit 2019", tempo: 128, key: "F# Minor", plugins: [[au("Round Bass")]] },
      ];
      const dir = await libraryWith(page, url, sets, "listbars");
      try {
        const idOf = async (name) => Number(await (await projectRow(page, name)).getAttribute("data-row-id"));
        const kept = await idOf(long);
        const leaving = await idOf("Sunday Sketch");
        const playlist = await ipc(url, "playlist_create", { kind: "projects", name: "Finish this winter" });
        await ipc(url, "playlist_add", { id: playlist.id, entityIds: [kept, leaving] });
        await page.reload();
        const sidebar = page.getByTestId("sidebar");
        await sidebar.getByRole("button", { name: /^Finish this winter/ }).click();
        await page.getByRole("heading", { level: 1, name: "Finish this winter" }).waitFor({ timeout: 15000 });
        const grid = page.getByRole("grid", { name: "Projects" });
        const rows = grid.locator("[role=row][data-row-id]");
        await until("the playlist's two projects", 15000, async () => (await rows.count()) === 2);

        // Six buttons fit the widened actions column, the last one taking the project out.
        const actions = await grid.evaluate((el) => {
          const template = el.querySelector("[role=row][aria-rowindex='1']").style.gridTemplateColumns.split(" ");
          const cells = [...el.querySelectorAll("[role=row][data-row-id]")].map((r) => [...r.querySelectorAll("[role=gridcell]")].at(-1));
          return { width: template.at(-1), buttons: cells.map((c) => c.querySelectorAll("button").length), clipped: cells.filter((c) => c.scrollWidth > c.clientWidth).length };
        });
        if (actions.width !== "222px" || actions.buttons.some((n) => n !== 6) || actions.clipped) throw new Error(`the actions column: ${JSON.stringify(actions)}`);
        const longRow = rows.filter({ hasText: "Late Night Drive" });
        await longRow.hover();
        await longRow.getByRole("button", { name: `Remove ${long} from this playlist` }).waitFor();
        await settled(page);
        await shot(page, "project-playlist.png");
        await page.setViewportSize({ width: 1000, height: 834 });
        await longRow.hover();
        await settled(page);
        await shot(page, "project-playlist-narrow.png");
        await page.setViewportSize(DEFAULT_WINDOW);

        const leavingRow = rows.filter({ hasText: "Sunday Sketch" });
        await clickOnHover(page, leavingRow, leavingRow.getByRole("button", { name: "Remove Sunday Sketch from this playlist" }));
        await page.getByText("Removed Sunday Sketch from Finish this winter").waitFor({ timeout: 10000 });
        await until("only the long-named project left", 15000, async () => (await rows.count()) === 1 && (await rows.first().textContent()).includes("Late Night Drive"));
        const items = await ipc(url, "playlist_items", { id: playlist.id, limit: 10, offset: 0 });
        if (items.total !== 1 || items.items[0].entity_id !== kept) throw new Error(`the playlist holds ${JSON.stringify(items.items.map((i) => i.label))}`);
        await shot(page, "project-playlist-removed.png");

        // Each bar at the window's width and squeezed: its controls keep their
        // labels whole, the bar stays on one line, and what does not fit moves
        // into Filters.
        const bar = async (name) => {
          const toolbar = page.getByRole("toolbar", { name });
          return toolbar.evaluate((el) => ({
            overflow: el.scrollWidth - el.clientWidth,
            groups: Object.fromEntries([...el.querySelectorAll("[role=radiogroup]")].map((g) => [g.getAttribute("aria-label"), Math.round(g.getBoundingClientRect().width)])),
            cut: [...el.querySelectorAll("*")].filter((b) => b.clientWidth > 0 && b.scrollWidth > b.clientWidth + 1 && b.textContent.trim() !== "").map((b) => b.textContent),
          }));
        };
        const looks = {};
        for (const [section, name, file] of [
          ["Plugins", "Plugin filters", "plugins-bar"],
          ["Presets", "Preset filters", "presets-bar"],
        ]) {
          await openSection(page, section);
          await page.getByRole("grid", { name: section }).locator("[role=row][data-row-id]").first().waitFor({ timeout: 20000 });
          // Windows at which each bar's room is just enough, and a pixel short, for a control more.
          for (const width of section === "Plugins" ? [1457, 1558, 1557, 1329, 1328, 1164, 1163] : [1457, 1302, 1301, 1300, 1103, 1053, 1052]) {
            await page.setViewportSize({ width, height: 834 });
            await settled(page);
            const b = { room: await page.getByRole("toolbar", { name }).evaluate((el) => el.clientWidth - 40), ...(await bar(name)) };
            looks[`${section} ${width}`] = b;
            await shot(page, `${file}-${width}.png`);
            if (b.overflow > 0 || b.cut.length) throw new Error(`the ${section} bar at ${width}: ${JSON.stringify(b)} (${JSON.stringify(looks)})`);
          }
          await page.setViewportSize(DEFAULT_WINDOW);
        }
        console.log(JSON.stringify(looks));
        // Kind and Source each say "All" for their own choice.
        await openSection(page, "Plugins");
        for (const group of ["Kind", "Source"]) await page.getByRole("radiogroup", { name: group }).getByRole("radio", { name: "All", exact: true }).waitFor({ timeout: 10000 });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "plugins and presets: hundreds of them load, scroll to the end, and show in the inspectors",
    needs: ["add_root_cmd", "plugins_ranked", "presets_page", "preset_row", "plugin_projects", "preset_projects"],
    realOnly: true,
    async run(page, url) {
      const sets = catalogueSets("Cat", 12, 320, 520);
      const dir = await libraryWith(page, url, sets, "catalogue");
      try {
        const releasePlugins = await holdOnce(page, "**/ipc/plugins_ranked");
        await openSection(page, "Plugins");
        await page.getByRole("radiogroup", { name: "Source" }).getByRole("radio", { name: "All", exact: true }).waitFor();
        const plugins = page.getByRole("grid", { name: "Plugins" });
        await plugins.waitFor();
        await shot(page, "plugins-loading.png");
        releasePlugins();
        await until("plugins listed", 20000, async () => (await plugins.locator("[role=row][data-row-id]").count()) > 0);
        await plugins.locator("[role=row][data-row-id]").first().click();
        await page.getByTestId("plugin-inspector").waitFor({ timeout: 10000 });
        await shot(page, "plugins.png");
        const shown = await scrollToEnd(page, plugins, 320);
        if (shown < 320) throw new Error(`only ${shown} plugins`);
        await shot(page, "plugins-end.png");

        let pages = 0;
        page.on("request", (r) => r.url().includes("/ipc/presets_page") && pages++);
        const releasePresets = await holdOnce(page, "**/ipc/presets_page");
        await openSection(page, "Presets");
        const presets = page.getByRole("grid", { name: "Presets" });
        await presets.waitFor();
        await shot(page, "presets-loading.png");
        releasePresets();
        await until("presets listed", 20000, async () => (await presets.locator("[role=row][data-row-id]").count()) > 0);
        await presets.locator("[role=row][data-row-id]").first().click();
        await page.getByTestId("preset-inspector").waitFor({ timeout: 10000 });
        await shot(page, "presets.png");
        const all = await scrollToEnd(page, presets, 520);
        if (all < 520 || pages < 3) throw new Error(`${all} presets in ${pages} pages`);
        await shot(page, "presets-end.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "preset tags: one added is found after a reload; a tag without a letter or digit is refused",
    needs: ["add_root_cmd", "presets_page", "preset_row", "preset_tags_set"],
    realOnly: true,
    async run(page, url) {
      const dir = await libraryWith(page, url, catalogueSets("Tagged", 1, 0, 3), "tags");
      try {
        await openSection(page, "Presets");
        await page.getByRole("textbox", { name: "Filter presets" }).fill("Tagged Patch 001");
        const grid = page.getByRole("grid", { name: "Presets" });
        const row = grid.locator("[role=row][data-row-id]").filter({ hasText: "Tagged Patch 001" }).first();
        await until("preset listed", 20000, () => row.isVisible());
        await selectRow(page, row, "Tagged Patch 001");
        const inspector = page.getByTestId("preset-inspector");
        await inspector.getByRole("button", { name: "Add a tag" }).click();
        const field = inspector.getByRole("textbox", { name: "New tag" });
        await field.fill("warm keys");
        await field.press("Enter");
        await inspector
          .getByRole("button", { name: /^Remove tag warm.keys$/i })
          .waitFor({ timeout: 10000 })
          .catch(async (e) => {
            await shot(page, "preset-tagged-failed.png");
            throw e;
          });
        await shot(page, "preset-tagged.png");

        await field.fill("!!!");
        await field.press("Enter");
        await page.locator("[data-sonner-toast]").filter({ hasText: /letter|digit|tag/i }).first().waitFor({ timeout: 10000 });
        await shot(page, "preset-tag-refused.png");

        await page.reload();
        await page.getByRole("textbox", { name: "Filter presets" }).fill("Tagged Patch 001");
        await until("preset listed again", 20000, () => row.isVisible());
        await until("tag kept", 10000, async () => /warm.keys/i.test(await row.textContent()));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "plugins: star and hide one",
    needs: ["add_root_cmd", "plugins_ranked", "set_star", "set_hidden"],
    realOnly: true,
    async run(page, url) {
      const dir = await libraryWith(page, url, catalogueSets("Marked", 1, 2, 0), "marks");
      try {
        await openSection(page, "Plugins");
        const grid = page.getByRole("grid", { name: "Plugins" });
        const row = grid.locator("[role=row][data-row-id]").filter({ hasText: "Marked Synth 001" }).first();
        await until("plugin listed", 20000, () => row.isVisible());
        await row.getByRole("button", { name: "Star Marked Synth 001" }).click();
        await row.getByRole("img", { name: "Starred" }).waitFor({ timeout: 10000 });
        await row.getByRole("button", { name: "Hide Marked Synth 001" }).click();
        await until("hidden row gone", 10000, async () => !(await row.isVisible()));
        await page.getByRole("switch", { name: "Show hidden" }).check();
        await until("hidden row shown dimmed", 10000, async () => (await row.getAttribute("class")).includes("opacity-60"));
        await shot(page, "plugins-marked.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "bug report: a typed report, its preview, Copy report, and Send by email refused",
    async run(page, url) {
      await openOn(page, url, "settings");
      await page.keyboard.press("Control+K");
      const palette = page.getByRole("dialog", { name: "Command palette" });
      await palette.getByPlaceholder("Search library and settings…").fill("Report a bug");
      await palette.getByRole("option").filter({ hasText: "Report a bug" }).first().dispatchEvent("click");
      const dialog = page.getByRole("dialog", { name: "Report a bug" });
      await dialog.waitFor({ timeout: 10000 });
      await dialog.getByRole("textbox", { name: "What happened?" }).fill("The projects list froze after I renamed a folder.\nIt came back after a restart.");
      const preview = dialog.getByTestId("report-preview");
      // The core's report, or the sentence of its refusal while it cannot make one.
      await until("the preview", 15000, async () => {
        const t = (await preview.textContent()) ?? "";
        return t !== "…" && t !== "";
      });
      await shot(page, "bug-report.png");
      await dialog.getByRole("button", { name: "Copy report" }).click();
      await page.getByText(/^(Report copied|.+)$/).first().waitFor({ timeout: 10000 });
      await dialog.getByRole("button", { name: "Send by email" }).click();
      const toast = page.locator("[data-sonner-toast]").last();
      await toast.waitFor({ timeout: 10000 });
      await until("the mail refusal", 10000, async () => !/Your mail app is opening/.test((await toast.textContent()) ?? ""));
      await shot(page, "bug-report-refused.png");
      if (!(await dialog.isVisible())) throw new Error("the dialog closed after a refusal");
    },
  },
  {
    name: "update offer: found with long notes, downloading with and without a total, installing, failed",
    async run(page, url) {
      const notes = Array.from({ length: 40 }, (_, i) => `• Change ${i + 1}: faster scans of large project folders and steadier sample previews.`).join("\n");
      await scriptedBridge(page, url, {
        update_check: { state: "available", current: "1.0.1", version: "1.2.0", notes, failure: null, last_checked_at: 1765000000, needs_macos: null },
        update_install: "hold",
      });
      await openOn(page, url, "settings");
      const dialog = page.getByRole("dialog", { name: "Quorvelle 1.2.0 is ready" });
      await dialog.waitFor({ timeout: 15000 });
      await dialog.getByRole("heading", { name: "What's new" }).waitFor();
      await shot(page, "update-found.png");
      await dialog.getByRole("button", { name: "Later" }).click();
      const link = page.getByRole("button", { name: "Update available" });
      await link.waitFor({ timeout: 5000 });
      await shot(page, "update-sidebar-link.png");
      await link.click();
      await dialog.getByRole("button", { name: "Update now" }).click();
      const downloading = page.getByRole("dialog", { name: "Downloading Quorvelle 1.2.0…" });
      await downloading.waitFor({ timeout: 5000 });
      await page.evaluate(() => window.__e2e.send({ type: "downloading", done: 12_500_000, total: null }));
      await downloading.getByText("12.5 MB").waitFor();
      await shot(page, "update-downloading-no-total.png");
      await page.evaluate(() => window.__e2e.send({ type: "downloading", done: 999, total: 1000 }));
      await downloading.getByText("99%").waitFor();
      await page.keyboard.press("Escape");
      await downloading.waitFor({ timeout: 2000 });
      await shot(page, "update-downloading.png");
      await page.evaluate(() => window.__e2e.send({ type: "installing" }));
      await page.getByRole("dialog", { name: "Installing Quorvelle 1.2.0…" }).waitFor();
      await shot(page, "update-installing.png");
      await page.evaluate(() => window.__e2e.answer("update_install", { failure: "signature" }));
      const failed = page.getByRole("dialog", { name: "The update didn't finish" });
      await failed.getByText(/didn't pass its safety check/).waitFor({ timeout: 5000 });
      await shot(page, "update-failed.png");
    },
  },
  {
    name: "wheel overlay: opening, no answer and stood down",
    async run(page, url) {
      const status = { availability: "available", running: false, version: "1.0", accessibility: true, setup_done: true, stand_down: null };
      await scriptedBridge(page, url, { zuvir_status: status, zuvir_open: "hold", zuvir_close: null });
      await openOn(page, url, "settings");
      const button = page.locator("[data-wheel-button]");
      await button.click();
      const overlay = page.getByRole("dialog", { name: "Quorvelle Zuvir" });
      await overlay.getByText("Opening the Zuvir…").waitFor({ timeout: 5000 });
      const dock = await page.evaluate(() => window.__e2e.state.calls.find((c) => c.command === "zuvir_open").args.dock);
      if (!(dock.left > 0 && dock.right > 0 && dock.bottom > 0 && dock.top_offset > dock.left)) throw new Error(`dock ${JSON.stringify(dock)}`);
      await shot(page, "wheel-opening.png");
      await page.evaluate(() => window.__e2e.emit("quorvelle:wheel", { kind: "lost" }));
      await overlay.getByRole("button", { name: "Retry" }).waitFor();
      await shot(page, "wheel-no-answer.png");
      await page.evaluate(() => window.__e2e.emit("quorvelle:wheel", { kind: "status", status: { availability: "available", running: true, version: "1.0", accessibility: true, setup_done: true, stand_down: "/Applications/Quorvelle Zuvir.app" } }));
      await overlay.getByText(/Quit the separate Quorvelle Zuvir app first/).waitFor();
      await shot(page, "wheel-stood-down.png");
      await page.keyboard.press("Escape");
      await overlay.waitFor({ state: "hidden", timeout: 5000 });
    },
  },
  {
    name: "crash notice after a crash log written into the home folder",
    realOnly: true,
    async run(page, url, target) {
      const logs = path.join(path.dirname(target.openLog), "Library/Logs/com.quorvelle.app");
      fs.mkdirSync(logs, { recursive: true });
      fs.writeFileSync(path.join(logs, "clean-exit"), "1\n");
      fs.writeFileSync(path.join(logs, "crash.log"), "fatal signal 11\n");
      await openOn(page, url, "settings");
      const dialog = page.getByRole("alertdialog", { name: "Quorvelle closed unexpectedly last time" });
      await dialog.waitFor({ timeout: 15000 });
      await shot(page, "crash-notice.png");
      // The answer is sent as the report opens; a reload must not cut it off.
      const answered = page.waitForResponse("**/ipc/crash_notice_dismiss");
      await dialog.getByRole("button", { name: "Send a report…" }).click();
      await page.getByRole("dialog", { name: "Report a bug" }).getByText("Quorvelle closed unexpectedly last time.").first().waitFor({ timeout: 5000 });
      await answered;
      // Once the page has the core's answer about a crash, the notice would be up.
      const asked = page.waitForResponse("**/ipc/crash_notice");
      await page.reload();
      await asked;
      await page.getByTestId("sidebar").waitFor({ timeout: 15000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      if (await page.getByRole("alertdialog").isVisible()) throw new Error("the crash notice came back after it was answered");
    },
  },
  {
    name: "settings: every tab, landing on diagnostics, copying them, and a manual update check",
    async run(page, url) {
      await openOn(page, url, "settings");
      const tabs = page.getByRole("tablist", { name: "Settings sections" });
      for (const tab of ["General", "Folders", "Library", "Collections", "Advanced", "About"]) {
        await tabs.getByRole("tab", { name: tab }).click();
        await page.getByRole("tabpanel").locator("section, .nd-empty").first().waitFor({ timeout: 10000 });
        await settled(page);
        await shot(page, `settings-${tab.toLowerCase()}.png`);
      }
      // Through the palette, which opens settings at a section.
      await tabs.getByRole("tab", { name: "General" }).click();
      await page.keyboard.press("Control+K");
      const palette = page.getByRole("dialog", { name: "Command palette" });
      await palette.getByPlaceholder("Search library and settings…").fill("Copy diagnostics");
      await palette.getByRole("option").filter({ hasText: "Copy diagnostics" }).first().dispatchEvent("click");
      const panel = page.getByRole("region", { name: "Diagnostics" });
      await panel.getByRole("button", { name: "Diagnostics", expanded: true }).waitFor({ timeout: 10000 });
      await until("the landing highlight", 5000, async () => (await panel.getAttribute("class")).includes("ndx-panel--found"));
      await panel.getByRole("button", { name: "Copy diagnostics" }).click();
      // Copied, or the sentence of the core's refusal in place.
      await panel.getByRole("status").waitFor({ timeout: 10000 });
      await shot(page, "settings-diagnostics.png");
      await until("the highlight gone", 5000, async () => !(await panel.getAttribute("class")).includes("ndx-panel--found"));

      await tabs.getByRole("tab", { name: "About" }).click();
      const updates = page.getByRole("region", { name: "Updates" });
      // A build that names no update server says so and offers no check; one that names one answers the check.
      const configured = (await ipc(url, "update_status", {})).configured;
      if (!configured) {
        await updates.getByText(/has no update server set up/).waitFor({ timeout: 15000 });
        if (await updates.getByRole("button", { name: "Check for updates" }).isVisible()) throw new Error("a check is offered with no update server");
      } else {
        await updates.getByRole("button", { name: "Check for updates" }).click();
        await updates.getByRole("status").waitFor({ timeout: 15000 });
      }
      await shot(page, "settings-update-check.png");
    },
  },
  {
    name: "settings: the General tab with forty Live applications",
    async run(page, url) {
      const apps = Array.from({ length: 40 }, (_, i) => {
        const major = 9 + (i % 4);
        const beta = i % 7 === 6;
        const name = `Ableton Live ${major} ${["Suite", "Standard", "Intro", "Lite"][i % 4]}${beta ? " Beta" : ""} (${i + 1})`;
        return { name, path: `/Applications/Live ${i + 1}/${name}.app`, version: `${major}.${i % 3}.${i % 10}`, is_beta: beta };
      });
      await scriptedBridge(page, url, { list_live_apps: apps });
      await openOn(page, url, "settings");
      await page.getByRole("tablist", { name: "Settings sections" }).getByRole("tab", { name: "General" }).click();
      const group = page.getByRole("radiogroup", { name: "Ableton Live installation" });
      await group.getByRole("radio").nth(39).waitFor({ timeout: 10000 });
      await shot(page, "settings-general-40-lives.png");
    },
  },
  {
    name: "mini game: the sidebar popover and the large game mid-play",
    async run(page, url) {
      await page.goto(url);
      await page.evaluate(() => localStorage.setItem("quorvelle.ui", JSON.stringify({ state: { page: "settings", showMiniGame: true, tourSeen: true }, version: 0 })));
      await page.reload();
      await page.getByTestId("sidebar").waitFor({ timeout: 15000 });
      await page.getByRole("button", { name: "Play" }).click();
      const game = page.getByRole("application", { name: /^Mini game/ }).first();
      await game.waitFor({ timeout: 10000 });
      await settled(page);
      await shot(page, "game-popover.png");
      await page.getByRole("button", { name: "Open the mini game larger" }).click();
      const dialog = page.getByRole("dialog", { name: "Mini game" });
      const large = dialog.getByRole("application");
      await large.waitFor({ timeout: 10000 });
      await until("the large game has the focus", 5000, () => large.evaluate((el) => document.activeElement === el));
      await page.keyboard.press("Space");
      await page.keyboard.down("ArrowRight");
      await page.waitForTimeout(350);
      await page.keyboard.up("ArrowRight");
      await page.waitForTimeout(250);
      await shot(page, "game-large.png");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "hidden", timeout: 5000 });
      const sheet = await page.evaluate(async () => {
        const r = await fetch("/assets/sprites-BY5FugSn.png");
        return r.ok ? (await r.arrayBuffer()).byteLength : 0;
      });
      if (sheet < 1000) throw new Error(`sprite sheet not served (${sheet} bytes)`);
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
  {
    name: "samples: listed by usage, narrowed by the filter, and a row plays until it ends",
    needs: ["add_root_cmd", "samples_page", "sample_uses", "sample_preview", "library_stats"],
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-samples-"));
      try {
        const wav = (name, hz, seconds) => toneSample(path.join(dir, "Samples", name), { hz, seconds });
        const kick = wav("Shared Kick.wav", 110, 1.5);
        const snare = wav("Snare Roll.wav", 330, 0.8);
        const vox = wav("Vox Tail.wav", 660, 2.5);
        await libraryWith(
          page,
          url,
          [
            { name: "Sample Dawn", tempo: 120, key: "C Major", samples: [kick, snare, vox] },
            { name: "Sample Dusk", tempo: 122, key: "A Minor", samples: [kick, snare] },
            { name: "Sample Ember", tempo: 124, key: "D Major", samples: [kick] },
          ],
          "samples",
        );
        // Chromium plays untapped unless asked, and the level trace needs the tap.
        await page.goto(`${url}&tap=force`);
        await openSection(page, "Samples");
        const grid = page.getByRole("grid", { name: "Samples" });
        const names = () =>
          grid.evaluate((g) =>
            [...g.querySelectorAll("[role=row][data-row-id]")]
              .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
              .map((r) => r.querySelector("[role=gridcell]").textContent.trim())
              .filter((n) => /^(Shared Kick|Snare Roll|Vox Tail)/.test(n)),
          );
        await until("listed by usage", 30000, async () => {
          const n = await names();
          return n.length === 3 && n[0].startsWith("Shared Kick") && n[1].startsWith("Snare Roll") && n[2].startsWith("Vox Tail") ? n : false;
        });
        await grid.locator("[role=row][data-row-id]").filter({ hasText: "Snare Roll" }).click();
        await page.getByTestId("sample-inspector").getByRole("heading", { name: "Snare Roll.wav" }).waitFor({ timeout: 10000 });
        await page.getByTestId("player-strip").waitFor();
        await shot(page, "samples.png");

        await page.getByRole("textbox", { name: "Filter samples" }).fill("Vox");
        await until("narrowed by the filter", 15000, async () => {
          const n = await names();
          return n.length === 1 && n[0].startsWith("Vox Tail") ? n : false;
        });
        await page.getByRole("textbox", { name: "Filter samples" }).fill("");

        const row = grid.locator("[role=row][data-row-id]").filter({ hasText: "Vox Tail" });
        await row.getByRole("button", { name: "Play Vox Tail.wav" }).click();
        await row.getByRole("button", { name: "Pause Vox Tail.wav" }).waitFor({ timeout: 15000 });
        await page.waitForTimeout(1200);
        fs.mkdirSync(shotsDir, { recursive: true });
        await page.locator(".nd-topbar").screenshot({ path: path.join(shotsDir, "topbar-playing.png") });
        await shot(page, "samples-playing.png");
        // The end of the sound clears the current sample: the button offers play again.
        await row.getByRole("button", { name: "Play Vox Tail.wav" }).waitFor({ timeout: 15000 });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "samples: a tag added in the inspector filters the list",
    needs: ["add_root_cmd", "samples_page", "sample_label", "sample_tag_add", "tag_vocabulary"],
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-sample-tags-"));
      try {
        const a = toneSample(path.join(dir, "Samples", "Tag Gong.wav"), { hz: 200 });
        const b = toneSample(path.join(dir, "Samples", "Tag Bell.wav"), { hz: 800 });
        await libraryWith(page, url, [{ name: "Tag Set", tempo: 120, key: "C Major", samples: [a, b] }], "sample-tags");
        await openSection(page, "Samples");
        const grid = page.getByRole("grid", { name: "Samples" });
        await page.getByRole("textbox", { name: "Filter samples" }).fill("Tag ");
        await selectRow(page, grid.locator("[role=row][data-row-id]").filter({ hasText: "Tag Gong" }), "Tag Gong");
        const inspector = page.getByTestId("sample-inspector");
        await inspector.getByRole("button", { name: "Add a tag" }).click();
        await inspector.getByRole("textbox", { name: "New tag" }).fill("clangy");
        await inspector.getByRole("textbox", { name: "New tag" }).press("Enter");
        await inspector.getByRole("button", { name: "Remove tag clangy" }).waitFor({ timeout: 15000 });
        await page.getByRole("button", { name: /^Tags/ }).click();
        await page.getByRole("checkbox", { name: /clangy/ }).check();
        await page.keyboard.press("Escape");
        await until("only the tagged sample", 15000, async () => {
          const rows = await grid.locator("[role=row][data-row-id]").allTextContents();
          return rows.length === 1 && rows[0].includes("Tag Gong") ? rows : false;
        });
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "rows: a sample's Star selects its row and stars it, playing nothing; a project's own buttons leave the selection",
    needs: ["add_root_cmd", "samples_page", "set_star", "projects_page", "set_finished"],
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-rows-"));
      try {
        const wav = (name, hz) => toneSample(path.join(dir, "Samples", name), { hz, seconds: 1.5 });
        const kick = wav("Row Kick.wav", 110);
        const snare = wav("Row Snare.wav", 330);
        await libraryWith(
          page,
          url,
          [
            { name: "Row Set Alpha", tempo: 120, key: "C Major", samples: [kick, snare] },
            { name: "Row Set Beta", tempo: 124, key: "A Minor", samples: [kick] },
          ],
          "rows",
        );
        await openSection(page, "Samples");
        const grid = page.getByRole("grid", { name: "Samples" });
        const sampleRow = (name) => grid.locator("[role=row][data-row-id]").filter({ hasText: name }).first();
        await until("samples listed", 30000, async () => (await sampleRow("Row Kick").isVisible()) && (await sampleRow("Row Snare").isVisible()));
        // A plain click selects the kick and, auto-play being on in a new home, plays it.
        await selectRow(page, sampleRow("Row Kick"), "Row Kick");
        const row = sampleRow("Row Snare");
        await clickOnHover(page, row, row.getByRole("button", { name: "Star Row Snare.wav" }));
        await until("the starred row selected", 10000, async () => (await row.getAttribute("aria-selected")) === "true");
        await row.getByRole("img", { name: "Starred" }).waitFor({ timeout: 10000 });
        await row.getByRole("button", { name: "Unstar Row Snare.wav" }).waitFor({ timeout: 10000 });
        await page.getByTestId("sample-inspector").getByRole("heading", { name: "Row Snare.wav" }).waitFor({ timeout: 10000 });
        if ((await sampleRow("Row Kick").getAttribute("aria-selected")) === "true") throw new Error("the kick is still selected");
        // The star played nothing, and the kick's sound stopped with its selection.
        await until("nothing playing", 10000, async () => (await grid.getByRole("button", { name: /^Pause / }).count()) === 0);
        await page.mouse.move(4, 4);
        await shot(page, "samples-row-starred.png");

        await openSection(page, "Projects");
        await page.getByRole("textbox", { name: "Filter projects" }).fill("Row Set");
        const projects = page.getByRole("grid", { name: "Projects" });
        const projectRowOf = (name) => projects.locator("[role=row][data-row-id]").filter({ hasText: name }).first();
        const alpha = projectRowOf("Row Set Alpha");
        const beta = projectRowOf("Row Set Beta");
        await until("both projects listed", 30000, async () => (await alpha.isVisible()) && (await beta.isVisible()));
        await selectRow(page, alpha, "Row Set Alpha");
        await clickOnHover(page, beta, beta.getByRole("button", { name: "Mark finished" }));
        await beta.getByRole("button", { name: "Unmark finished" }).waitFor({ timeout: 10000 });
        await clickOnHover(page, beta, beta.getByRole("button", { name: /^Add .* to playlist$/ }));
        await page.getByText("No project playlists yet").last().waitFor({ timeout: 10000 });
        await page.keyboard.press("Escape");
        await until("the playlist popover closed", 10000, async () => (await page.locator(".ndx-floating").count()) === 0);
        for (const [name, want] of [["Row Set Alpha", "true"], ["Row Set Beta", "false"]]) {
          const got = await projectRowOf(name).getAttribute("aria-selected");
          if (got !== want) throw new Error(`${name}: aria-selected ${got}, wanted ${want}`);
        }
        await page.getByTestId("project-inspector").getByRole("heading", { name: "Row Set Alpha" }).waitFor({ timeout: 10000 });
        await page.mouse.move(4, 4);
        await shot(page, "projects-row-button.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "review: filing one with a digit and Return, skipping one, Escape to the Curation; filing from the inspector",
    long: true,
    needs: ["add_root_cmd", "sorter_review_queue", "sample_families", "sample_label_set", "auto_playlists_list", "samples_page"],
    // The states before a list is known hold and refuse the queue's HTTP request, which the mock core has none of.
    realOnly: true,
    async run(page, url) {
      // The states before a list is known, with the queue's answer held, refused and empty.
      await openOn(page, url, "review");
      let release;
      const held = new Promise((r) => (release = r));
      await page.route("**/ipc/sorter_review_queue", async (r) => {
        await held;
        await r.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ kind: "database", message: "database is locked" }) });
      });
      await page.reload();
      await page.locator("[data-testid=review-page] [aria-busy=true]").waitFor({ timeout: 15000 });
      await shot(page, "review-busy.png");
      release();
      await page.getByRole("heading", { name: "Review didn’t open" }).waitFor({ timeout: 15000 });
      await shot(page, "review-error.png");
      await page.unroute("**/ipc/sorter_review_queue");
      await page.route("**/ipc/sorter_review_queue", (r) => r.fulfill({ contentType: "application/json", body: "[]" }));
      await page.getByRole("button", { name: "Try again" }).click();
      await page.getByRole("heading", { name: "Nothing to review" }).waitFor({ timeout: 15000 });
      await shot(page, "review-empty.png");
      await page.unrouteAll({ behavior: "ignoreErrors" });

      // Sounds whose names say nothing of what they are, with their lengths in the set.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-review-"));
      try {
        const names = ["Marble 01", "Copper 02", "Willow 03"];
        const samples = names.map((n, i) => toneSample(path.join(dir, "Samples", `${n}.wav`), { hz: 180 + i * 110, seconds: 0.6 + i * 0.7 }));
        await page.evaluate(() => localStorage.removeItem("quorvelle.ui"));
        await libraryWith(page, url, [{ name: "Review Set", tempo: 120, key: "C Major", samples }], "review");
        await until("the sounds waiting in Not sure yet", 60000, async () => {
          const q = await ipc(url, "sorter_review_queue", {});
          return names.every((n) => q.some((x) => x.file_name === `${n}.wav`));
        });
        const families = await ipc(url, "sample_families", {});
        await openOn(page, url, "review");
        const card = page.getByTestId("review-card");
        await card.waitFor({ timeout: 15000 });
        // The walk's length is the list the page was given; analysis may move sounds in and out meanwhile.
        const progress = page.getByText(/^1 of \d+$/);
        await progress.waitFor();
        const total = Number((await progress.textContent()).split(" of ")[1]);
        await shot(page, "review-card.png");
        await page.keyboard.press("1");
        await page.getByRole("radio", { name: families[0].label }).and(page.locator("[aria-checked=true]")).waitFor();
        const asked = page.waitForRequest("**/ipc/sample_label_set");
        await page.keyboard.press("Enter");
        const filed = (await asked).postDataJSON();
        if (filed.family !== families[0].slug || filed.typeSlug !== null) throw new Error(`filed with ${JSON.stringify(filed)}`);
        await page.getByText(`2 of ${total}`).waitFor({ timeout: 15000 });
        await until("filed by the user", 10000, async () => {
          const label = await ipc(url, "sample_label", { sampleId: filed.sampleId });
          return label.family === families[0].slug && label.corrected ? label : false;
        });
        await page.keyboard.press("ArrowRight");
        await page.getByText(`3 of ${total}`).waitFor({ timeout: 15000 });
        await shot(page, "review-walk.png");
        for (let i = 2; i < total; i++) await page.keyboard.press("ArrowRight");
        await page.getByRole("heading", { name: "Done" }).waitFor({ timeout: 15000 });
        await page.getByText(`You went through all ${total}. You filed 1.`, { exact: false }).waitFor();
        await shot(page, "review-done.png");
        await page.keyboard.press("Escape");
        const notSure = (await ipc(url, "auto_playlists_list", {})).find((p) => p.auto_key === "not_sure");
        await until("on the Curation's samples tab", 10000, async () => {
          const ui = JSON.parse(await page.evaluate(() => localStorage.getItem("quorvelle.ui"))).state;
          return ui.page === "playlist" && ui.playlistTab === "samples" && ui.selectedPlaylistId === notSure.id ? ui : false;
        });

        // The inspector's filing menu: a family and a kind.
        await openSection(page, "Samples");
        await page.getByRole("textbox", { name: "Filter samples" }).fill("Willow");
        await selectRow(page, page.getByRole("grid", { name: "Samples" }).locator("[role=row][data-row-id]").filter({ hasText: "Willow 03" }), "Willow 03");
        const inspector = page.getByTestId("sample-inspector");
        await inspector.getByRole("button", { name: "File Willow 03.wav under…" }).click();
        const menu = page.getByRole("menu", { name: "File Willow 03.wav under…" });
        await menu.getByText("Filing a sound moves it between the Curations. Your file is never renamed or moved.").waitFor({ timeout: 10000 });
        const family = families.find((f) => f.types.length > 0) ?? families[0];
        await menu.getByRole("menuitem", { name: family.label }).click();
        const kind = family.types[0];
        await page.getByRole("menuitem", { name: kind ? kind.label : `${family.label} — no particular kind`, exact: true }).waitFor({ timeout: 10000 });
        await shot(page, "filing-menu.png");
        await page.getByRole("menuitem", { name: kind ? kind.label : `${family.label} — no particular kind`, exact: true }).click();
        await page.getByText("Filed. Quorvelle will keep it there.").waitFor({ timeout: 10000 });
        await until("the label line updated", 15000, async () => (await inspector.getByTestId("label-line").textContent()).includes("you filed it there"));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "settings: the Folders and Library tabs over a generated library, then with every panel filled and 300 installed chains",
    long: true,
    needs: ["bounce_folders", "bounce_folder_add", "serum_folders_status", "coverage", "curations_include_renders_get", "catalogue_installed", "doctor", "background_status"],
    async run(page, url, target) {
      const real = target.against === "the program";
      const tabs = page.getByRole("tablist", { name: "Settings sections" });
      const panel = (name) => page.getByRole("region", { name, exact: true });
      const panelShot = async (name, file) => {
        await panel(name).scrollIntoViewIfNeeded();
        fs.mkdirSync(shotsDir, { recursive: true });
        await panel(name).screenshot({ path: path.join(shotsDir, file) });
      };
      const home = real ? path.dirname(target.openLog) : null;
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-settings-"));
      try {
        if (real) {
          // Serum 2 named by its own settings, Serum's settings naming a folder that isn't there.
          const serum2 = path.join(home, "Documents/Xfer/Serum 2 Presets");
          for (const name of ["Glass Pad", "Tape Bass", "Wide Lead"]) {
            fs.mkdirSync(path.join(serum2, "Presets/User"), { recursive: true });
            fs.writeFileSync(path.join(serum2, "Presets/User", `${name}.SerumPreset`), "XferJson");
          }
          fs.mkdirSync(path.join(home, "Library/Preferences"), { recursive: true });
          fs.writeFileSync(path.join(home, "Library/Preferences/Serum2Prefs.json"), JSON.stringify({ "Serum Presets Path": serum2 }));
          fs.writeFileSync(path.join(home, "Library/Preferences/SerumPrefs.json"), JSON.stringify({ "Serum Presets Path": "/Volumes/Old Drive/Serum Presets" }));
          await page.evaluate(() => localStorage.removeItem("quorvelle.ui")).catch(() => {});
          await libraryWith(page, url, [{ name: "Settings Set", tempo: 120, key: "C Major" }], "settings-lib");
          // A bounce folder that already holds a render offers to match it.
          const bounces = path.join(dir, "Bounces");
          writeToneWav(path.join(bounces, "Settings Set.wav"), { hz: 330, seconds: 1 });
          page.on("dialog", (d) => void d.accept(bounces));
        }
        await openOn(page, url, "settings");
        await tabs.getByRole("tab", { name: "Folders" }).click();
        await panel("Bounce folders").waitFor({ timeout: 15000 });
        if (real) {
          await panel("Bounce folders").getByRole("button", { name: "Add folder" }).click();
          await panel("Bounce folders").getByText("Match the bounces already in this folder?").waitFor({ timeout: 15000 });
          await panelShot("Bounce folders", "settings-bounce-folders.png");
          await panel("Bounce folders").getByRole("button", { name: "Match" }).click();
          await page.getByText(/^Matching is done\. \d+ linked, \d+ to confirm\.$/).waitFor({ timeout: 60000 });
          await panel("Serum preset folders").getByText("From Serum 2’s own settings · 3 presets").waitFor({ timeout: 15000 });
          await panel("Serum preset folders").getByText("Serum’s settings name a presets folder that isn’t there (a drive not connected?).").waitFor();
          await panelShot("Serum preset folders", "settings-serum-folders.png");
        }
        await tabs.getByRole("tab", { name: "Library" }).click();
        await panel("Sample analysis").getByRole("button", { name: "Analyze now" }).waitFor({ timeout: 15000 });
        await settled(page);
        await shot(page, "settings-library.png");
        for (const [name, file] of [
          ["Bounces", "settings-library-bounces.png"],
          ["Sample analysis", "settings-library-analysis.png"],
          ["Library database", "settings-library-database.png"],
        ])
          await panelShot(name, file);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
        if (home) {
          fs.rmSync(path.join(home, "Documents/Xfer"), { recursive: true, force: true });
          for (const f of ["Serum2Prefs.json", "SerumPrefs.json"]) fs.rmSync(path.join(home, "Library/Preferences", f), { force: true });
        }
      }
      if (!real) return;

      // Every panel filled, from a scripted core.
      const chains = Array.from({ length: 300 }, (_, i) => ({
        item_id: `chain-${i + 1}`,
        title: `${["Dusty", "Glass", "Tape", "Velvet", "Iron"][i % 5]} ${["Keys", "Bus", "Drums", "Vox", "Pad"][(i >> 2) % 5]} Chain ${i + 1}`,
        path: `/Users/producer/Music/Ableton/User Library/Presets/Quorvelle Collections/Chain ${i + 1}.adg`,
        state: "installed",
      }));
      const fresh = await page.context().newPage();
      await scriptedBridge(fresh, url, {
        get_settings: { ableton_app: null, scan_jobs: null, background_scan: true, scan_intensity: "low", app_updates: true, download_fetches: "folders", download_ask_before_big: true, show_hidden_projects: true, bounce_watch: true, crate_dig_include_finished: true, crate_dig_favor_forgotten: false, crate_dig_sounds: true, folder_access_card: false, crate_dig_style: "cinematic", crate_dig_quality: "high" },
        library_stats: { projects: 1240, projects_hidden: 12, projects_ok: 1200, projects_online_only: 37, online_only_downloadable: 31, online_only_legacy: 6, online_only_set_bytes: 420000000, avg_tempo: 124, key_distribution: [], live_versions: [], plugins: 212, presets: 840, samples: 4860, sample_folder_only: 300, sample_uses: 9000, missing_sample_uses: 12, stale_projects: 3, samples_analysed: 3100, samples_not_sure: 212, last_scan_started_at: Math.floor(Date.now() / 1000) - 4000, last_scan_finished_at: Math.floor(Date.now() / 1000) - 3900, last_scan_parsed: 4, last_scan_skipped_unchanged: 1236 },
        background_status: { watching: true, state: "scanning", pending: 3, last_pass_at: 1765000000 },
        bounce_watch_status: { on: true, watching: true, live_log: "drifting", live_folder: "/Users/producer/Library/Preferences/Ableton/Live 12.1.5", last_caught_at: 1765000000, changes: 4, unlinked: 14, pending: 0 },
        bounce_match_status: { running: true, progress: { type: "checking", files_done: 1834, files_estimate: 5200, linked: 212, suggested: 48 }, last_run: { at: 1764000000, linked: 180, suggested: 31, no_match: 77, online_only: 0, skipped_folders: 0, stopped: false }, offer_due: false, live_export_folder: "/Users/producer/Music/Exports", learned_from: 27, suggested: 48, no_match: 77 },
        bounce_folders: [
          { path: "/Users/producer/Music/Bounces", enabled: true, on_disk: true, read_refused: false },
          { path: "/Volumes/Studio SSD/Renders", enabled: true, on_disk: false, read_refused: false },
          { path: "/Users/producer/Desktop/Mixdowns", enabled: true, on_disk: true, read_refused: true },
        ],
        serum_folders_status: { folders: [{ serum: "serum2", path: "/Users/producer/Documents/Xfer/Serum 2 Presets/Presets", found_from: "prefs", presets: 1834 }, { serum: "serum1", path: "/Library/Audio/Presets/Xfer Records/Serum Presets/Presets", found_from: "default", presets: 1 }], notes: ["serum1_prefs_unreadable"], cloud_only: 12, copy_folder: "/Users/producer/Documents/Xfer/Serum 2 Presets/Presets/User/Quorvelle", copy_folder_exists: true, copies: 214, copies_changed: 3, copies_gone: 0, copied_ever: true, keep_up_to_date: true, copy_refused: null },
        analysis_status: { running: true, phase: "analysing", done: 1200, total: 4860, last_pass_at: 1765000000, scan_running: false, pending: true, stopped: false, ready: true, last_error: "IO error: disk I/O error", sorter: { state: "on", reason: null }, waiting_for_macos: false },
        coverage: { samples: 4860, filed: 3120, not_sure: 212, analysed_ok: 3100, cloud_skipped: 40, no_access: 9, undecodable: 2, missing: 5, silent: 1, not_analysed: 1703, renders_excluded: 318 },
        sorter_summary: { heard: 2900, can_hear: 4700, taught: 42, to_review: 212, families: ["drums", "bass", "melodic", "vocal", "fx", "texture"] },
        curations_include_renders_get: false,
        catalogue_installed: chains,
        doctor: { db_path: "/Users/producer/Library/Application Support/Quorvelle/library.db", db_exists: true, db_size_bytes: 48200000, live_resources_dir: null, live_apps: [], plugin_scan_db: null, catalog_entries: 212, catalog_notes: ["Read 212 plugin bundles in /Library/Audio/Plug-Ins/VST3", "Read 40 plugin bundles in /Library/Audio/Plug-Ins/Components", "Plugin database is 3 days old"], candidate_roots: [], user_library: "/Users/producer/Music/Ableton/User Library", user_library_source: "prefs", user_library_exists: false, adoption_fallback: null, bounce_watch: {} },
      });
      await openOn(fresh, url, "settings");
      const ftabs = fresh.getByRole("tablist", { name: "Settings sections" });
      const fpanel = (name) => fresh.getByRole("region", { name, exact: true });
      const fshot = async (name, file) => {
        await fpanel(name).scrollIntoViewIfNeeded();
        await fpanel(name).screenshot({ path: path.join(shotsDir, file) });
      };
      await ftabs.getByRole("tab", { name: "Folders" }).click();
      await fpanel("Bounce folders").getByText("Not connected").waitFor({ timeout: 15000 });
      await fshot("Bounce folders", "settings-bounce-folders-filled.png");
      await fpanel("Serum preset folders").getByText("214 copies in Presets ▸ User ▸ Quorvelle · kept up to date after each scan").waitFor();
      await fshot("Serum preset folders", "settings-serum-folders-filled.png");
      await ftabs.getByRole("tab", { name: "Library" }).click();
      await fpanel("Bounces").getByRole("button", { name: "Stop" }).waitFor({ timeout: 15000 });
      await fpanel("Sample analysis").getByTestId("sorter-summary").waitFor({ timeout: 15000 });
      for (const [name, file] of [
        ["Scanning", "settings-scanning-filled.png"],
        ["Bounces", "settings-bounces-filled.png"],
        ["Crate Dig", "settings-crate-dig-filled.png"],
        ["Online-only projects", "settings-online-only-filled.png"],
        ["Sample analysis", "settings-analysis-filled.png"],
        ["Library database", "settings-database-filled.png"],
      ])
        await fshot(name, file);
      const list = fpanel("Installed chains").getByRole("list", { name: "Installed chains" });
      await until("300 chains listed", 10000, async () => (await list.getByRole("listitem").count()) === 300);
      await list.getByRole("button", { name: "Remove Iron Pad Chain 300" }).scrollIntoViewIfNeeded();
      await shot(fresh, "settings-installed-chains-300.png");
      await fresh.close();
      },
    },
  {
    name: "playlists: create, add, copy files, rename, a taken name, hundreds of items, delete with the folder",
    long: true,
    needs: ["playlist_create", "playlist_items", "playlist_sync", "playlist_rename", "playlist_delete", "playlists_root", "samples_page"],
    realOnly: true,
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-playlists-"));
      try {
        const kicks = [1, 2, 3].map((i) => toneSample(path.join(dir, "Samples", `PL Kick ${i}.wav`), { hz: 60 + i * 10, seconds: 0.3 }));
        const tones = Array.from({ length: 220 }, (_, i) => toneSample(path.join(dir, "Samples", "Drawer", `PL Tone ${String(i + 1).padStart(3, "0")}.wav`), { hz: 200 + i, seconds: 0.05, rate: 8000 }));
        // A text under a sound's name: a copy leaves it out and says so.
        const fake = { path: path.join(dir, "Samples", "PL Fake.wav"), frames: 22050, rate: 22050 };
        fs.writeFileSync(fake.path, "-----BEGIN OPENSSH PRIVATE KEY-----\nnot a sound at all\n");
        await libraryWith(
          page,
          url,
          [
            { name: "Playlist Dawn", tempo: 124, key: "C Minor", samples: [...kicks, fake, ...tones.slice(0, 110)] },
            { name: "Playlist Dusk", tempo: 126, key: "G Minor", samples: [kicks[0], ...tones.slice(110)] },
          ],
          "playlists",
        );
        const root = (await ipc(url, "playlists_root", {})).path;
        if (!root.endsWith("/Music/Quorvelle/Playlists")) throw new Error(`the Playlists folder is ${root}`);
        const sidebar = page.getByTestId("sidebar");
        await openSection(page, "Samples");

        // A new playlist from the sidebar opens at once, empty.
        await sidebar.getByRole("button", { name: "New playlist" }).click();
        const create = page.getByTestId("new-playlist-dialog");
        await create.getByRole("textbox", { name: "Name" }).fill("Kicks that work");
        await shot(page, "playlist-new-dialog.png");
        await create.getByRole("button", { name: "Create" }).click();
        await page.getByRole("heading", { level: 1, name: "Kicks that work" }).waitFor({ timeout: 10000 });
        await page.getByText("Nothing in here yet").waitFor();
        await shot(page, "playlist-empty.png");

        // Two kicks added from their rows.
        await openSection(page, "Samples");
        const grid = page.getByRole("grid", { name: "Samples" });
        await page.getByRole("textbox", { name: "Filter samples" }).fill("PL Kick");
        await until("the three kicks listed", 15000, async () => (await grid.locator("[role=row][data-row-id]").count()) === 3);
        for (const n of [1, 2]) {
          const row = grid.locator("[role=row][data-row-id]").filter({ hasText: `PL Kick ${n}.wav` });
          await row.waitFor({ timeout: 15000 });
          await clickOnHover(page, row, row.getByRole("button", { name: `Add PL Kick ${n}.wav to playlist` }));
          await page.getByRole("checkbox", { name: /Kicks that work/ }).click();
          await page.getByText("Added to Kicks that work").first().waitFor({ timeout: 10000 });
          await page.keyboard.press("Escape");
        }
        await page.getByRole("textbox", { name: "Filter samples" }).fill("");

        await sidebar.getByRole("button", { name: /^Kicks that work/ }).click();
        await page.getByRole("heading", { level: 1, name: "Kicks that work" }).waitFor({ timeout: 10000 });
        await page.getByText("2 sounds", { exact: true }).waitFor({ timeout: 10000 });
        // Never copied: the chips say so, not that they wait for a folder.
        await until("two not-copied chips", 15000, async () => (await grid.getByText("Not copied yet", { exact: true }).count()) === 2);
        await shot(page, "playlist-waiting.png");
        await page.getByRole("button", { name: "Copy files" }).click();
        await page.getByText("2 sounds copied").waitFor({ timeout: 30000 });
        await until("two copied chips", 15000, async () => (await grid.getByText("Copied", { exact: true }).count()) === 2);
        const folder = path.join(root, "Kicks that work");
        await until("the copies in the folder", 10000, () => ["PL Kick 1.wav", "PL Kick 2.wav"].every((f) => fs.readdirSync(folder, { recursive: true }).some((x) => String(x).endsWith(f))));
        if ((await page.getByRole("button", { name: "Copy files" }).count()) !== 0) throw new Error("Copy files is still offered with every item copied");
        await settled(page);
        await shot(page, "playlist-copied.png");

        // The help popover names the Playlists folder.
        await page.getByRole("button", { name: "How to show this folder in Ableton Live" }).click();
        await page.getByTestId("playlists-root").filter({ hasText: root }).waitFor({ timeout: 10000 });
        await settled(page);
        await shot(page, "playlist-help.png");
        await page.getByRole("button", { name: "Close", exact: true }).click();

        // Renamed: the folder follows.
        const rename = async (from, to) => {
          await sidebar.getByRole("button", { name: `Playlist actions for ${from}` }).click();
          await page.getByRole("menuitem", { name: "Rename…" }).click();
          const dialog = page.getByTestId("rename-playlist-dialog");
          await dialog.getByRole("textbox", { name: "Name" }).fill(to);
          await dialog.getByRole("button", { name: "Rename" }).click();
          return dialog;
        };
        await (await rename("Kicks that work", "Kick keepers")).waitFor({ state: "hidden", timeout: 10000 });
        await page.getByRole("heading", { level: 1, name: "Kick keepers" }).waitFor({ timeout: 10000 });
        await until("the folder renamed", 10000, () => fs.existsSync(path.join(root, "Kick keepers")) && !fs.existsSync(folder));

        // A name in use stays under the field.
        await ipc(url, "playlist_create", { kind: "samples", name: "Snare stash" });
        const taken = await rename("Kick keepers", "Snare stash");
        await taken.getByRole("alert").filter({ hasText: "There's already a playlist called “Snare stash”. Choose another name." }).waitFor({ timeout: 10000 });
        await shot(page, "playlist-name-taken.png");
        await taken.getByRole("button", { name: "Cancel" }).click();

        // A name that would make its folder pass for something else is refused.
        const spoof = await rename("Kick keepers", "song\u202Eavw.exe");
        await spoof.getByRole("alert").filter({ hasText: "A playlist name can't hold line breaks, tabs or marks that reverse the text." }).waitFor({ timeout: 10000 });
        await shot(page, "playlist-name-reversed.png");
        await spoof.getByRole("button", { name: "Cancel" }).click();

        // A copy takes sounds only and names what it left out.
        const fakeId = (await ipc(url, "samples_page", { limit: 5, offset: 0, includeHidden: false, missingOnly: false, minProjects: 1, playlistId: null, text: "PL Fake", sort: "name", dir: "asc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects" })).rows.map((r) => r.sample_id);
        const kickId = (await ipc(url, "samples_page", { limit: 5, offset: 0, includeHidden: false, missingOnly: false, minProjects: 1, playlistId: null, text: "PL Kick 3", sort: "name", dir: "asc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects" })).rows.map((r) => r.sample_id);
        if (fakeId.length !== 1 || kickId.length !== 1) throw new Error(`the fake and the kick: ${fakeId.length}, ${kickId.length}`);
        const loot = await ipc(url, "playlist_create", { kind: "samples", name: "Loot" });
        await ipc(url, "playlist_add", { id: loot.id, entityIds: [...kickId, ...fakeId] });
        await page.reload();
        await sidebar.getByRole("button", { name: /^Loot/ }).click();
        await page.getByRole("heading", { level: 1, name: "Loot" }).waitFor({ timeout: 10000 });
        await page.getByRole("button", { name: "Copy files" }).click();
        await page.getByText("1 copied · 1 needs attention. Left out: “PL Fake.wav” (not audio)").waitFor({ timeout: 30000 });
        await settled(page);
        await shot(page, "playlist-left-out.png");
        if (fs.existsSync(path.join(root, "Loot", "PL Fake.wav"))) throw new Error("the text was copied into the playlist's folder");
        await ipc(url, "playlist_delete", { id: loot.id, deleteFolder: true });

        // Hundreds of items scroll.
        const ids = (await ipc(url, "samples_page", { limit: 500, offset: 0, includeHidden: false, missingOnly: false, minProjects: 1, playlistId: null, text: "PL Tone", sort: "name", dir: "asc", shuffleSeed: null, tags: [], tagMode: "all", scope: "projects" })).rows.map((r) => r.sample_id);
        if (ids.length !== tones.length) throw new Error(`${ids.length} tones listed`);
        const drawer = await ipc(url, "playlist_create", { kind: "samples", name: "Big Drawer" });
        await ipc(url, "playlist_add", { id: drawer.id, entityIds: ids });
        for (let i = 1; i <= 30; i++) await ipc(url, "playlist_create", { kind: "samples", name: `Crate ${String(i).padStart(2, "0")}` });
        await page.reload();
        await sidebar.getByRole("button", { name: /^Big Drawer/ }).click();
        await page.getByText(`${tones.length} sounds`, { exact: true }).waitFor({ timeout: 15000 });
        const shown = await scrollToEnd(page, grid, tones.length);
        if (shown !== tones.length) throw new Error(`the drawer lists ${shown}`);
        await shot(page, "playlist-long.png");
        const list = sidebar.getByTestId("sidebar-playlists");
        const scrolls = await list.evaluate((el) => el.scrollHeight > el.clientHeight);
        if (!scrolls) throw new Error("thirty-odd playlists do not scroll in the sidebar");
        await page.getByRole("button", { name: "Toggle sidebar" }).click();
        await sidebar.getByRole("button", { name: "Playlists" }).click();
        await page.getByTestId("rail-playlists").getByRole("button", { name: /^Crate 30/ }).waitFor({ timeout: 5000 });
        await settled(page);
        await shot(page, "playlists-rail.png");
        await page.getByTestId("rail-playlists").getByRole("button", { name: /^Kick keepers/ }).click();
        await page.getByTestId("rail-playlists").waitFor({ state: "hidden", timeout: 5000 });
        await page.getByRole("heading", { level: 1, name: "Kick keepers" }).waitFor({ timeout: 10000 });
        await page.getByRole("button", { name: "Toggle sidebar" }).click();

        // A Curation built by the scan: a selected sound can be kept out of it.
        await sidebar.getByRole("list", { name: "Curations" }).getByRole("button", { name: /^Most used/ }).click();
        await page.getByTestId("playlist-page").waitFor({ timeout: 10000 });
        await grid.locator("[role=row][data-row-id]").first().click();
        await page.getByRole("button", { name: "Not this one" }).waitFor({ timeout: 10000 });
        await settled(page);
        await shot(page, "playlist-curation.png");
        await page.getByRole("button", { name: "Not this one" }).click();
        const keepOut = page.getByTestId("keep-out-dialog");
        await keepOut.waitFor({ timeout: 5000 });
        await settled(page);
        await shot(page, "playlist-keep-out.png");
        await keepOut.getByRole("button", { name: "Cancel" }).click();
        await sidebar.getByRole("button", { name: /^Kick keepers/ }).click();

        // Loading, then a failed read.
        let release;
        const held = new Promise((r) => (release = r));
        await page.route("**/ipc/playlist_items", async (r) => {
          await held;
          await r.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ kind: "io", message: "disk I/O error" }) });
        });
        await page.reload();
        await page.getByRole("status").filter({ hasText: "Loading…" }).waitFor({ timeout: 15000 });
        await shot(page, "playlist-loading.png");
        release();
        await page.getByText("Couldn't load this playlist").waitFor({ timeout: 20000 });
        await shot(page, "playlist-error.png");
        await page.unrouteAll({ behavior: "ignoreErrors" });
        await page.reload();
        await page.getByRole("heading", { level: 1, name: "Kick keepers" }).waitFor({ timeout: 15000 });

        // Deleted with its folder; its page then says it is gone.
        await sidebar.getByRole("button", { name: "Playlist actions for Kick keepers" }).click();
        await page.getByRole("menuitem", { name: "Delete…" }).click();
        const del = page.getByTestId("delete-playlist-dialog");
        const box = del.getByRole("checkbox", { name: "Also delete the folder and the 2 files Quorvelle copied into it" });
        if (!(await box.isChecked())) throw new Error("the folder box starts off");
        await shot(page, "playlist-delete-dialog.png");
        await del.getByRole("button", { name: "Delete playlist" }).click();
        await page.getByText("Playlist deleted").waitFor({ timeout: 10000 });
        await page.getByRole("heading", { level: 1, name: "Samples" }).waitFor({ timeout: 10000 });
        await until("the folder deleted", 10000, () => !fs.existsSync(path.join(root, "Kick keepers")));
        await page.evaluate(() => {
          const ui = JSON.parse(localStorage.getItem("quorvelle.ui"));
          ui.state.page = "playlist";
          localStorage.setItem("quorvelle.ui", JSON.stringify(ui));
        });
        await page.reload();
        await page.getByText("That playlist is gone").waitFor({ timeout: 15000 });
        await shot(page, "playlist-gone.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "online-only projects: an old-format placeholder is counted, cannot be downloaded, and says so on its row",
    needs: ["add_root_cmd", "projects_page", "library_stats", "project_download_plan"],
    realOnly: true,
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-cloud-"));
      try {
        writeLiveSets(dir, [{ name: "Cloud Here", tempo: 120, key: "C Major" }]);
        // An old-format cloud placeholder: an empty set file carrying the provider's attribute.
        const folder = path.join(dir, "Cloud Away Project");
        fs.mkdirSync(folder);
        const set = path.join(folder, "Cloud Away.als");
        fs.writeFileSync(set, "");
        execFileSync("setfattr", ["-n", "user.com.dropbox.placeholder", "-v", "1", set]);
        await addRoot(url, dir);
        await page.goto(url);
        await page.getByRole("grid", { name: "Projects" }).waitFor({ timeout: 20000 });
        await rescan(page);
        const caveat = page.getByTestId("online-only-caveat");
        await until("the caveat", 30000, async () => /more (is|are) online only\./.test((await caveat.textContent()) ?? ""));
        if ((await caveat.getByRole("button", { name: "Download them…" }).count()) !== 0) throw new Error("an old-format project offered a download");
        const row = await projectRow(page, "Cloud Away");
        await row.hover();
        await row.getByRole("button", { name: "Online only" }).waitFor({ timeout: 10000 });
        await shot(page, "projects-online-only.png");
        await page.getByRole("textbox", { name: "Filter projects" }).fill("");
        await page.getByRole("button", { name: "More project actions" }).click();
        const entry = page.getByRole("menuitem", { name: /^Download online-only projects \(0\)/ });
        await entry.waitFor({ timeout: 10000 });
        if ((await entry.getAttribute("aria-disabled")) !== "true" && (await entry.getAttribute("data-disabled")) === null) throw new Error("the download entry is enabled at 0");
        await shot(page, "projects-actions-menu.png");
        await page.keyboard.press("Escape");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "crate dig: the reel spins, Skip lands on a project that is selected with the inspector open; one project is too few",
    needs: ["add_root_cmd", "projects_page", "crate_dig", "crate_dig_cinematic_fallback"],
    realOnly: true,
    async run(page, url) {
      const sets = ["Dig Alpha", "Dig Bravo", "Dig Cobalt", "Dig Delta", "Dig Ember"].map((name, i) => ({ name, tempo: 100 + i * 7, key: "A Minor" }));
      // What the page tells the core about the cinematic's fallback.
      const fallbacks = [];
      page.on("request", (r) => {
        if (r.url().includes("/ipc/crate_dig_cinematic_fallback")) fallbacks.push(r.postData());
      });
      const dir = await libraryWith(page, url, sets, "dig");
      try {
        await page.getByRole("textbox", { name: "Filter projects" }).fill("Dig");
        await page.waitForTimeout(400);
        const button = page.getByRole("button", { name: "Crate Dig. Pick a random project" });
        await button.click();
        // Headless chromium draws WebGL in software: the cinematic gives way to the reel.
        const dialog = page.getByRole("dialog", { name: "Crate Dig" });
        await dialog.waitFor({ timeout: 10000 });
        await dialog.getByText(/^Digging through \d+ projects…$/).waitFor({ timeout: 10000 });
        await page.waitForTimeout(1400);
        await shot(page, "crate-dig-reel-spinning.png");
        const open = dialog.getByRole("button", { name: /^Open in Live/ });
        // The click is dispatched without waiting for the button to be still:
        // on a loaded machine the reel may land while a pointer click waits,
        // and then Skip is gone and the card is already up.
        await dialog
          .getByRole("button", { name: /^Skip/ })
          .dispatchEvent("click", undefined, { timeout: 3000 })
          .catch(async (e) => {
            if (!(await open.isVisible())) throw e;
          });
        await open.waitFor({ timeout: 15000 });
        await settled(page);
        await shot(page, "crate-dig-result-card.png");
        const picked = (await dialog.locator("[data-crate-dig-card] span").first().textContent()) ?? "";
        if (!sets.some((s) => s.name === picked)) throw new Error(`the card shows ${picked}`);
        const selected = page.getByRole("grid", { name: "Projects" }).locator("[role=row][aria-selected=true]");
        await until("the picked project selected", 10000, async () => ((await selected.textContent()) ?? "").includes(picked));
        await page.getByRole("complementary").getByRole("heading", { name: picked }).or(page.getByRole("heading", { name: picked })).first().waitFor({ timeout: 10000 });
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached", timeout: 5000 });
        // One project left by the filter: too few to pick from.
        await page.getByRole("textbox", { name: "Filter projects" }).fill("Dig Cobalt");
        await page.waitForTimeout(400);
        await button.click();
        await dialog.getByText(/Crate Dig needs two or more projects to pick from/).waitFor({ timeout: 10000 });
        await settled(page);
        await shot(page, "crate-dig-too-few.png");
        await page.keyboard.press("Escape");
        // Software graphics: reported once for the page's life, though the dig ran twice.
        if (fallbacks.length !== 1 || JSON.parse(fallbacks[0]).reason !== "software") throw new Error(`fallback reports: ${JSON.stringify(fallbacks)}`);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "bounces: a linked file in the inspector and on the row's button, Not a bounce, and the tray's long list",
    needs: ["add_root_cmd", "bounce_link_file", "bounces_for_project", "bounce_forget", "bounce_preview", "bounce_suggestions"],
    realOnly: true,
    async run(page, url) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-bounces-"));
      try {
        await libraryWith(page, url, [{ name: "Bounce Harbor", tempo: 120, key: "C Major" }], "bounces");
        let row = await projectRow(page, "Bounce Harbor");
        const id = Number(await row.getAttribute("data-row-id"));
        await row.click();
        const section = page.getByTestId("project-bounces");
        await section.getByText("No bounces yet. Export from Live with this set open and it shows up here.").waitFor({ timeout: 15000 });
        await shot(page, "bounces-empty.png");

        const wav = path.join(dir, "Bounce Harbor master.wav");
        writeToneWav(wav, { seconds: 4 });
        await ipc(url, "bounce_link_file", { projectId: id, path: wav, via: "picker" });
        await page.reload();
        row = await projectRow(page, "Bounce Harbor");
        // The new link sets off the matcher's pass, whose refresh of the list
        // can land on the click: click again until the row is selected.
        await until("the project selected", 15000, async () => {
          if ((await row.getAttribute("aria-selected")) !== "true") await row.click();
          return (await row.getAttribute("aria-selected")) === "true";
        });
        const bounce = section.getByTestId("bounce-row").filter({ hasText: "Bounce Harbor master.wav" });
        await bounce.waitFor({ timeout: 15000 });
        const line = (await bounce.textContent()) ?? "";
        if (!line.includes(" · 0:04")) throw new Error(`no date and length on the row: ${line}`);

        await clickOnHover(page, row, row.getByRole("button", { name: "Play the newest bounce of Bounce Harbor" }));
        await row.getByRole("button", { name: "Pause the newest bounce of Bounce Harbor" }).waitFor({ timeout: 15000 });
        await section.getByTestId("bounce-scrubber").waitFor({ timeout: 5000 });
        await shot(page, "bounces-playing.png");
        await row.getByRole("button", { name: "Pause the newest bounce of Bounce Harbor" }).click();

        await bounce.getByRole("button", { name: "Actions for Bounce Harbor master.wav" }).click();
        await page.getByRole("menuitem", { name: "Not a bounce" }).click();
        await page.getByText("Not a bounce. Quorvelle won't list it again.").waitFor({ timeout: 10000 });
        await section.getByText(/^No bounces yet\./).waitFor({ timeout: 10000 });

        // The tray with more suggestions than one page holds, and an answer the core refuses.
        const b = (n) => ({
          id: 9000 + n, file_name: `Harbor idea ${n}.wav`, format: "wav", duration_seconds: 150 + n, exported_at: 1765000000 - n * 3600, session_id: n,
          project_id: null, link_kind: null, link_route: null, confidence: 0.6, pending: false, set_moved: false, project_gone: false, state: "unlinked",
          on_disk_status: "ready", drive_away: false, confirmed: false, asks_confirm: false, version: null,
          reasons: [{ signal: "save_near", points: 2, args: { minutes: n % 9, before: true } }, { signal: "name", points: 1, args: { words: ["Harbor"] } }],
        });
        const entries = Array.from({ length: 50 }, (_, i) => ({ bounce: b(i + 1), group_size: i % 7 === 0 ? 4 : 1, project_id: id, project_name: "Bounce Harbor", confidence: 0.6, reasons: b(i + 1).reasons }));
        await scriptedBridge(page, url, {
          bounces_for_project: { bounces: [], newest_at: null, needs_rebounce: true, set_saved_at: null, suggested: entries.slice(0, 2), suggested_more: 138 },
          bounce_suggestions: { entries, total: 140 },
          bounce_suggestion_answer: { reject: { kind: "library", message: "database is locked" } },
        });
        await page.reload();
        row = await projectRow(page, "Bounce Harbor");
        await row.click();
        await section.getByRole("button", { name: "138 more suggested" }).click();
        const tray = page.getByRole("dialog", { name: "Unlinked bounces" });
        await tray.getByText("Suggested (140)").waitFor({ timeout: 10000 });
        await tray.getByRole("button", { name: "Show more" }).waitFor();
        await shot(page, "bounces-tray.png");
        await tray.getByTestId("suggestion-row").first().getByRole("button", { name: "Yes" }).click();
        await page.getByText("Quorvelle couldn't read or save its library.", { exact: false }).first().waitFor({ timeout: 10000 });
        await shot(page, "bounces-answer-failed.png");
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "crate dig cinematic: on software WebGL with the probe stubbed, the reduced-motion still and the scene's stills at 10.8 s and 6.0 s",
    long: true,
    needs: ["add_root_cmd", "projects_page", "crate_dig"],
    realOnly: true,
    async run(page, url) {
      // Headless chromium draws WebGL in software, which the probe refuses: make it look like a graphics card.
      await page.addInitScript(() => {
        performance.setResourceTimingBufferSize(100000);
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, attrs) {
          if (type === "webgl2" && attrs && attrs.failIfMajorPerformanceCaveat) attrs = { ...attrs, failIfMajorPerformanceCaveat: false };
          return getContext.call(this, type, attrs);
        };
        const getParameter = WebGL2RenderingContext.prototype.getParameter;
        WebGL2RenderingContext.prototype.getParameter = function (p) {
          return p === 0x9246 ? "Stand-in GPU" : getParameter.call(this, p);
        };
      });
      await page.emulateMedia({ reducedMotion: "reduce" });
      const sets = ["Stage Left", "Stage Right", "Stage Door"].map((name, i) => ({ name, tempo: 120 + i, key: "D Minor" }));
      const dir = await libraryWith(page, url, sets, "stage");
      try {
        await page.getByRole("textbox", { name: "Filter projects" }).fill("Stage");
        await page.waitForTimeout(400);
        await page.getByRole("button", { name: "Crate Dig. Pick a random project" }).click();
        const stage = page.locator("[data-crate-dig-cinematic]");
        await stage.waitFor({ timeout: 20000 });
        // The still is drawn once the scene is built: the black cover then lifts.
        await until("the still drawn", 90000, () => page.evaluate(() => getComputedStyle(document.querySelector(".ndx-cine__cover")).visibility === "hidden"));
        await settled(page);
        await shot(page, "crate-dig-cinematic-reduced-still.png");
        await page.keyboard.press("Escape");
        // The scene module the cinematic loaded, driven directly for two stills.
        const module = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).find((n) => /\/assets\/scene-[^/]+\.js$/.test(n)));
        if (!module) throw new Error("the scene module was not loaded");
        for (const t of [10.8, 6.0]) {
          await page.evaluate(
            async ({ module, t }) => {
              document.querySelector("#still")?.remove();
              const canvas = document.createElement("canvas");
              canvas.id = "still";
              Object.assign(canvas.style, { position: "fixed", inset: "0", width: "100vw", height: "100vh", zIndex: "100" });
              document.body.append(canvas);
              const { createScene } = await import(module);
              const scene = await createScene(canvas, { rung: "high", preserve: true });
              scene.resize(innerWidth, innerHeight, 1, innerHeight / 2, 236);
              scene.restart();
              scene.still(t);
            },
            { module, t },
          );
          // Software GL takes its time over a still of many sub-frames.
          await page.screenshot({ path: path.join(shotsDir, `crate-dig-scene-still-${t.toFixed(1)}.png`), timeout: 180000 });
        }
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    },
  },
  {
    name: "collections: a build without a catalogue says this copy has none set up",
    needs: ["catalogue_status"],
    realOnly: true,
    async run(page, url) {
      await openOn(page, url, "collections");
      await page.getByRole("heading", { name: "Collections isn't set up in this copy" }).waitFor({ timeout: 15000 });
      await shot(page, "collections-not-available.png");
    },
  },
  {
    name: "collections with the test catalogue: connect, the banner at two widths, a genre, a preview, a chain's diagram and list, install, Installed, remove",
    needs: ["catalogue_status", "catalogue_connect", "catalogue_refresh", "catalogue_items", "catalogue_install", "catalogue_remove"],
    realOnly: true,
    devProgram: true,
    async run(page, url) {
      await openOn(page, url, "collections");
      await page.getByRole("button", { name: "Connect" }).click();
      await page.getByText(/^Testing catalog — fictional chains made on this (Mac|computer), so the page can be walked before Collections goes live\.$/).waitFor({ timeout: 60000 });
      const genres = page.getByRole("region", { name: "Genres" });
      await genres.getByRole("button", { name: /^Vocals/ }).waitFor({ timeout: 10000 });
      // The banner's word beside the featured plate, wide and squeezed.
      await page.getByTestId("featured-plate").getByRole("button", { name: "Install all 5" }).waitFor({ timeout: 10000 });
      await page.waitForTimeout(1500);
      await shot(page, "collections-home.png");
      await page.setViewportSize({ width: 900, height: 834 });
      await page.waitForTimeout(1200);
      await shot(page, "collections-home-narrow.png");
      await page.setViewportSize({ width: 1457, height: 834 });

      await genres.getByRole("button", { name: /^Vocals/ }).click();
      const list = page.getByRole("list", { name: "Vocals chains" });
      const row = list.getByTestId("chain-row").filter({ hasText: "Choir Air" });
      await row.waitFor({ timeout: 10000 });
      await settled(page);
      await shot(page, "collections-genre.png");
      // A preview plays from the catalogue's own media through the player.
      const served = page.waitForResponse((r) => r.url().includes("/quorvelle-catalogue/") && r.url().includes(".wav") && r.status() < 300, { timeout: 30000 });
      await row.getByRole("button", { name: "Play Choir Air" }).click();
      const stop = row.getByRole("button", { name: "Stop Choir Air" });
      await stop.waitFor({ timeout: 20000 });
      await served;
      // Past loading: the spinner gives way to the pause mark.
      await until("the preview playing", 20000, async () => (await stop.locator(".spin").count()) === 0 && (await stop.getAttribute("aria-pressed")) === "true");
      await stop.click();
      await row.getByRole("button", { name: "Play Choir Air" }).waitFor({ timeout: 5000 });

      // The chain view, its diagram and its list.
      await row.getByRole("button", { name: "Choir Air", exact: true }).click();
      const chain = page.getByTestId("signal-chain");
      await chain.getByRole("figure", { name: "Signal chain of Choir Air" }).waitFor({ timeout: 10000 });
      await settled(page);
      await shot(page, "collections-chain-diagram.png");
      await chain.getByRole("radio", { name: "List" }).click();
      await chain.getByRole("table", { name: "Signal chain of Choir Air" }).waitFor({ timeout: 5000 });
      await shot(page, "collections-chain-list.png");
      await chain.getByRole("radio", { name: "Diagram" }).click();

      // Install from the chain view; the guide to show the folder in Live opens once.
      await page.getByRole("group", { name: "Preview and install" }).getByRole("button", { name: "Install", exact: true }).click();
      await page.getByText("Added Choir Air to Quorvelle Collections").waitFor({ timeout: 30000 });
      const guide = page.getByRole("dialog", { name: /One more step to show Quorvelle Collections in Live/ });
      await guide.waitFor({ timeout: 10000 });
      await guide.getByRole("button", { name: "Later" }).click();
      await guide.waitFor({ state: "detached", timeout: 5000 });
      await page.getByText("In Quorvelle Collections").waitFor({ timeout: 10000 });

      // Back in the genre, it is under Installed; its menu removes it.
      await page.getByRole("button", { name: "Back to Vocals" }).click();
      await page.getByRole("button", { name: "Installed 1" }).click();
      const installed = list.getByTestId("chain-row");
      await until("only the installed chain listed", 10000, async () => (await installed.count()) === 1 && ((await installed.first().textContent()) ?? "").includes("Choir Air"));
      await installed.first().getByText("Installed", { exact: true }).waitFor({ timeout: 5000 });
      await installed.first().click({ button: "right", position: { x: 8, y: 8 } });
      await page.getByRole("menuitem", { name: "Remove" }).click();
      await page.getByText("Removed Choir Air").waitFor({ timeout: 10000 });
      await page.getByText("No chains match.").waitFor({ timeout: 10000 });
      await page.getByRole("button", { name: "Installed 0" }).click();

      // Racks nested two deep, flattened into their lanes.
      await page.keyboard.press("Escape");
      await genres.getByRole("button", { name: /^Weird/ }).click();
      await page.getByRole("list", { name: "Weird chains" }).getByRole("button", { name: "Alien Formant", exact: true }).click();
      await chain.getByRole("figure", { name: "Signal chain of Alien Formant" }).waitFor({ timeout: 10000 });
      await settled(page);
      await shot(page, "collections-chain-nested-diagram.png");
      await chain.getByRole("radio", { name: "List" }).click();
      await chain.getByRole("table", { name: "Signal chain of Alien Formant" }).waitFor({ timeout: 5000 });
      await shot(page, "collections-chain-nested-list.png");
    },
  },
  {
    name: "collections: the loading skeleton, Collections didn't open, and a genre of 2,000 chains",
    needs: ["catalogue_status"],
    realOnly: true,
    async run(page, url) {
      const status = { state: "not_loaded", channel: "production", testing: false, sequence: null, generated_at: null, checked_at: null, items: 0, installed: 0, updates: 0 };
      await scriptedBridge(page, url, { catalogue_status: status, catalogue_refresh: "hold", catalogue_items: { categories: [], items: [], featured: null, has_banner: false, no_longer_listed: [] } });
      await openOn(page, url, "collections");
      await page.getByTestId("collections-skeleton").waitFor({ timeout: 15000 });
      await shot(page, "collections-loading.png");

      // A later script's bridge stands in for the earlier one on the next load.
      await scriptedBridge(page, url, { catalogue_status: { reject: { kind: "library", message: "database disk image is malformed" } }, catalogue_refresh: "hold" });
      await page.reload();
      await page.getByRole("heading", { name: "Collections didn't open" }).waitFor({ timeout: 15000 });
      await page.getByText("Quorvelle couldn't read its library, so Collections can't open. Try again.").waitFor();
      await shot(page, "collections-did-not-open.png");

      const live = (cls, name) => ({ device: "live", class: cls, name });
      const items = Array.from({ length: 2000 }, (_, i) => ({
        id: `long-${i + 1}`, version: 1, title: `Long Chain ${String(i + 1).padStart(4, "0")}`, description: "A chain among two thousand, to see the list hold its shape.",
        category: "long", category_title: "Long List", tags: ["long"], kind: "audio-effect-rack", changelog: "", published_at: "2026-10-01T10:00:00Z", updated_at: "2026-10-01T10:00:00Z",
        is_new: i % 50 === 0, plugins: [], plugins_missing: i % 9 === 0 ? 1 : 0, plugins_other_format: 0, live: { needs: "12.0", newest_here: "12.1", fit: "fits" }, max_for_live: false,
        has_cover: false, previews: [{ label: "Wet", seconds: 15 }], size: 40000 + i, devices: 2, chains: 1, diagram: { chains: [{ name: null, devices: [live("Eq8", "EQ Eight"), live("Reverb", "Reverb")] }] },
        license: "free-use-1", license_text: "Free to use.", installed: null,
      }));
      await page.evaluate(
        ({ status, items }) => {
          window.__e2e.reply("catalogue_status", { ...status, state: "ready", sequence: 1, generated_at: "2026-12-15T12:00:00Z", checked_at: 1765800000, items: items.length });
          window.__e2e.reply("catalogue_refresh", { outcome: "recent", message: null, offline: false, status: { ...status, state: "ready" } });
          window.__e2e.reply("catalogue_items", { categories: [{ id: "long", title: "Long List", order: 1, description: "Two thousand chains in one genre.", has_cover: false }], items, featured: null, has_banner: false, no_longer_listed: [] });
          window.__e2e.reply("catalogue_covers", []);
        },
        { status, items },
      );
      await page.getByRole("button", { name: "Try again" }).click();
      await page.getByRole("region", { name: "Genres" }).getByRole("button", { name: /^Long List/ }).click();
      const list = page.getByRole("list", { name: "Long List chains" });
      await list.getByText("Long Chain 0001").waitFor({ timeout: 30000 });
      await settled(page);
      await shot(page, "collections-genre-2000.png");
      await page.getByRole("textbox", { name: "Filter" }).fill("1999");
      await until("the filter narrows the list", 10000, async () => (await list.getByTestId("chain-row").count()) === 1);
    },
  },
];

// The helpers other flow files build on.
export { addRoot, ipc, openOn, openSection, projectRow, rescan, shot, until };
