import { describe, expect, it } from "vitest";
import { drawsTitleBand, folderGuardWords, keyLabel, platformWords, reportBugWay, tourWay } from "./platform";

describe("keys as the platform writes them", () => {
  it.each([
    ["mod+K", "⌘K", "Ctrl+K"],
    ["mod+,", "⌘,", "Ctrl+,"],
    ["alt+mod+S", "⌥⌘S", "Ctrl+Alt+S"],
    ["shift+mod+g", "⇧⌘G", "Ctrl+Shift+G"],
    ["mod+Down", "⌘↓", "Ctrl+↓"],
    ["mod+enter", "⌘⏎", "Ctrl+⏎"],
  ])("%s is %s on a Mac and %s elsewhere", (combo, mac, other) => {
    expect(keyLabel(combo, true)).toBe(mac);
    expect(keyLabel(combo, false)).toBe(other);
  });

  it("draws its own title band everywhere but under a Linux window's title bar", () => {
    expect([drawsTitleBand(true, true), drawsTitleBand(true, false), drawsTitleBand(false, false), drawsTitleBand(false, true)]).toEqual([true, true, true, false]);
  });

  // Opening a set with no app for it: a Mac is sent to choose its copy of
  // Live; Linux has none to choose, and says so.
  it.each([
    [true, "Quorvelle couldn't find Ableton Live on this Mac. Choose one in Settings ▸ Open sets with."],
    [false, "No app on this computer opens Live Sets. Ableton Live has no Linux version, and no other app is set to open them."],
  ])("with no app for a set, the sentence is true of the system (Mac: %s)", (mac, want) => {
    expect(platformWords(mac).noLiveOpener).toBe(want);
  });

  it("names no Mac facility off the Mac", () => {
    const words = Object.values(platformWords(false)).join(" ");
    expect(words).not.toMatch(/Mac|Finder|macOS|⌘|⌥|⇧|System Settings/);
    expect(Object.values(platformWords(true)).join(" ")).toMatch(/Finder/);
  });
});

// Every text of the interface, read from its sources: only this module may
// name a Mac, its file manager or its settings, so the Linux build never shows
// one. A few texts answer states only a Mac reports; each is listed with why.
describe("the interface's texts off the Mac", () => {
  const MAC_WORDS = /\bMacs?\b|macOS|Finder|Apple [Ss]ilicon|System Settings|Full Disk Access|Privacy & Security|Optimize Mac/;
  const MAC_ONLY: Record<string, string[]> = {
    // The wheel's availability says "needs macOS 14" and "move first" only on a Mac.
    "state/zuvir.ts": ["The Zuvir needs macOS 14 or later."],
    // A copy the system moved to a temporary place exists only on a Mac.
    "components/support/Notices.tsx": ["a temporary copy macOS made"],
    // An update's minimum system is a Mac's version; Linux builds are never offered one.
    "pages/settings/AboutTab.tsx": ["needs macOS"],
  };

  // The source without its comments, so that only code and texts are read.
  const withoutComments = (text: string) =>
    text
      .replace(/\/\*[\s\S]*?\*\//g, "")
      .split("\n")
      .map((line) => line.replace(/(^|[^:"'`])\/\/.*$/, "$1"))
      .join("\n");

  it("names no Mac facility outside the platform module", async () => {
    const { readdirSync, readFileSync } = await import("node:fs");
    const { join, relative } = await import("node:path");
    const root = join(__dirname, "..");
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const e of readdirSync(dir, { withFileTypes: true })) {
        const p = join(dir, e.name);
        if (e.isDirectory()) {
          if (e.name !== "mock") walk(p);
        } else if (/\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && e.name !== "test-setup.ts") files.push(p);
      }
    };
    walk(root);
    expect(files.length).toBeGreaterThan(50);
    const found: string[] = [];
    for (const file of files) {
      const name = relative(root, file);
      if (name === "core/platform.ts") continue;
      const allowed = MAC_ONLY[name] ?? [];
      withoutComments(readFileSync(file, "utf8"))
        .split("\n")
        .forEach((line, i) => {
          if (MAC_WORDS.test(line) && !allowed.some((a) => line.includes(a))) found.push(`${name}:${i + 1}: ${line.trim()}`);
        });
    }
    expect(found).toEqual([]);
  });

  it("keeps the folder guard's step and the privacy buttons to a Mac", () => {
    expect(folderGuardWords(false)).toBeNull();
    expect(folderGuardWords(true)?.openSetting).toBe("Open Full Disk Access");
    expect(platformWords(false).freesSpace).not.toMatch(/Mac/);
    expect(reportBugWay(false)).toBe("press Report a bug in Settings ▸ About");
    expect(tourWay(false)).toBe("Settings ▸ General");
    expect(tourWay(true)).toMatch(/^Help ▸ Take the Tour/);
  });
});
