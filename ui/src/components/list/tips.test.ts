import { describe, expect, it } from "vitest";
import { listTipAt } from "./ListParts";

/** A cell whose first span's text is `text`, given widths: [scroll, client] (no layout here). */
function cell(html: string, widths: Record<string, [number, number]>) {
  const el = document.createElement("div");
  el.setAttribute("role", "gridcell");
  el.innerHTML = html;
  for (const node of [el, ...el.querySelectorAll<HTMLElement>("*")]) {
    const [scroll, client] = widths[node.id || "cell"] ?? [10, 10];
    Object.defineProperty(node, "scrollWidth", { value: scroll });
    Object.defineProperty(node, "clientWidth", { value: client });
  }
  document.body.append(el);
  return el;
}

const at = (root: HTMLElement, id: string | null) => listTipAt(id === null ? root : root.querySelector<HTMLElement>(`#${id}`));

describe("a list's tooltip", () => {
  it.each([
    ["a cut text with no tip of its own reads it whole", `<span id="t">Warm Sub Bass Long Release</span>`, { t: [180, 90] }, "t", "Warm Sub Bass Long Release"],
    ["from the cell's padding too", `<span id="t">Warm Sub Bass Long Release</span>`, { t: [180, 90] }, null, "Warm Sub Bass Long Release"],
    ["a tip that holds the cut text is enough", `<span id="t" data-tip="/m/Late Night Drive Project">Late Night Drive</span>`, { t: [120, 60] }, "t", "/m/Late Night Drive Project"],
    ["a tip about something else follows the cut text", `<span id="b" data-tip="Key set in Live"><span id="t">E Harmonic Minor</span></span>`, { t: [110, 40] }, "t", "E Harmonic Minor\nKey set in Live"],
    ["text that fits keeps its tip alone", `<span id="t" data-tip="Dec 29, 2026">12/29/26</span>`, {}, "t", "Dec 29, 2026"],
    ["another element's tip is not joined to the cut text", `<span id="t">Idea 01 — bounce</span><span id="n" data-tip="Has a note">i</span>`, { t: [120, 60] }, "n", "Has a note"],
  ] as const)("%s", (_, html, widths, id, want) => {
    expect(at(cell(html, widths as Record<string, [number, number]>), id)?.text).toBe(want);
  });

  it("counts neither text that fits nor text only a screen reader reads", () => {
    expect(at(cell(`<span id="t">Sample</span>`, {}), "t")).toBeNull();
    expect(at(cell(`<span id="t" class="sr-only">Actions</span>`, { t: [52, 1] }), null)).toBeNull();
  });
});
