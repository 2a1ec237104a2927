import { describe, expect, it } from "vitest";
import { keyLabel, platformWords } from "./platform";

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

  it("names no Mac facility off the Mac", () => {
    const words = Object.values(platformWords(false)).join(" ");
    expect(words).not.toMatch(/Mac|Finder|macOS|⌘|⌥|⇧|System Settings/);
    expect(Object.values(platformWords(true)).join(" ")).toMatch(/Finder/);
  });
});
