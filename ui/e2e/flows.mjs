// Browser flows of the frame. Each takes a page already at the app's address.

export const flows = [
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
