// Debian's chromium driven by playwright-core: no browser download here.
import { chromium } from "playwright-core";

const VIEWPORT = { width: 1457, height: 834 };

/**
 * Starts one headless chromium. Each flow gets its own context from it (its
 * own storage, cookies and cache, as a fresh profile would have), which saves
 * a browser start per flow.
 */
export async function startBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return {
    async newContext() {
      const context = await browser.newContext({ viewport: VIEWPORT });
      return { context, close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

/** One browser with one context, closed together. */
export async function launch() {
  const browser = await startBrowser();
  const { context } = await browser.newContext();
  return { context, close: () => browser.close() };
}
