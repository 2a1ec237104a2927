import { launch } from "/work/wt-ui/ui/e2e/browser.mjs";
const [url, out, mode] = process.argv.slice(2);
const { context, close } = await launch();
try {
  const page = await context.newPage();
  page.on("pageerror", (e) => console.log("pageerror", e.message));
  page.on("console", (m) => m.type() === "error" && console.log("console", m.text()));
  await page.goto(url);
  await page.waitForTimeout(2500);
  await page.screenshot({ path: `${out}/${mode}.png` });
} finally {
  await close();
}
