// Takes screenshots of the frame for a person to look at: node e2e/screenshot.mjs URL OUTDIR
import { launch } from "./browser.mjs";

const [url, out = "/tmp"] = process.argv.slice(2);
const { context, close } = await launch();
try {
  const page = await context.newPage();
  await page.goto(url);
  await page.getByTestId("sidebar").waitFor();
  await page.waitForTimeout(1500);
  await page.screenshot({ path: `${out}/frame.png` });
  await page.getByRole("button", { name: "Toggle sidebar" }).click();
  await page.waitForTimeout(800);
  await page.screenshot({ path: `${out}/frame-rail.png` });
} finally {
  await close();
}
