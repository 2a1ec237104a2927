import { describe, expect, it } from "vitest";
import { installContextMenuRule } from "./contextMenu";

describe("the context-menu rule", () => {
  it("suppresses the web view's menu except in text fields", () => {
    const off = installContextMenuRule();
    document.body.innerHTML = '<div id="plain">text</div><input id="field" /><div id="ed" contenteditable="true">x</div>';
    const fire = (id: string) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.getElementById(id)!.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(fire("plain")).toBe(true);
    expect(fire("field")).toBe(false);
    expect(fire("ed")).toBe(false);
    off();
  });
});
