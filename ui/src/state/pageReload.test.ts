import { afterEach, describe, expect, it, vi } from "vitest";
import { usePresetsTableStore } from "../pages/presets/store";
import { useSamplesTableStore } from "../pages/samples/store";
import { OPEN_STORAGE_KEY, focusOf, focusTarget, resumeAfterReload } from "./pageReload";
import { useUiStore } from "./ui";

afterEach(() => {
  localStorage.clear();
  history.replaceState(null, "", "/");
  useUiStore.setState({ selectedSampleId: null, selectedProjectId: null, inspectorOpen: false });
  useSamplesTableStore.setState({ text: "" });
  usePresetsTableStore.setState({ text: "" });
  document.body.replaceChildren();
});

const kept = () => JSON.parse(localStorage.getItem(OPEN_STORAGE_KEY)!);

describe("a reload of the window's page", () => {
  it("gives back what was open only after a reload, takes the mark out of the address, and keeps what opens next", () => {
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify({ selectedSampleId: 12, selectedProjectId: "x", inspectorOpen: true }));
    history.replaceState(null, "", "/?token=t&reloaded=1");
    expect(resumeAfterReload()).toBe(true);
    const s = useUiStore.getState();
    expect(s.selectedSampleId).toBe(12);
    expect(s.selectedProjectId).toBeNull(); // not an id: left as it was
    expect(s.inspectorOpen).toBe(true);
    expect(location.search).toBe("?token=t");
    useUiStore.getState().selectSample(40);
    expect(JSON.parse(localStorage.getItem(OPEN_STORAGE_KEY)!).selectedSampleId).toBe(40);
  });

  it("a fresh start gives nothing back", () => {
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify({ selectedSampleId: 12 }));
    expect(resumeAfterReload()).toBe(false);
    expect(useUiStore.getState().selectedSampleId).toBeNull();
  });

  it("keeps each page's typed filter text as it changes and gives it back after a reload only", () => {
    expect(resumeAfterReload()).toBe(false);
    useSamplesTableStore.getState().set({ text: "kick 808" });
    usePresetsTableStore.getState().setText("pad");
    expect(kept().texts).toMatchObject({ samples: "kick 808", presets: "pad" });

    // The new page starts with empty texts and the record the old one left.
    const left = localStorage.getItem(OPEN_STORAGE_KEY)!;
    useSamplesTableStore.setState({ text: "" });
    usePresetsTableStore.setState({ text: "" });
    localStorage.setItem(OPEN_STORAGE_KEY, left);
    history.replaceState(null, "", "/?reloaded=1");
    expect(resumeAfterReload()).toBe(true);
    expect(useSamplesTableStore.getState().text).toBe("kick 808");
    expect(usePresetsTableStore.getState().text).toBe("pad");

    // A fresh start begins with empty texts, whatever was kept.
    useSamplesTableStore.setState({ text: "" });
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify({ texts: { samples: "snare", nowhere: "x", presets: 4 } }));
    history.replaceState(null, "", "/");
    expect(resumeAfterReload()).toBe(false);
    expect(useSamplesTableStore.getState().text).toBe("");
  });

  it("names where the keyboard was so that the rebuilt page finds it", () => {
    const row = document.createElement("div");
    row.setAttribute("role", "row");
    row.setAttribute("data-row-id", "7");
    const field = document.createElement("input");
    field.setAttribute("aria-label", "Filter samples");
    const bare = document.createElement("div");
    document.body.append(row, field, bare);
    expect(focusOf(row)).toEqual({ row: true });
    expect(focusOf(field)).toEqual({ label: "Filter samples" });
    expect(focusOf(bare)).toBeNull();
    expect(focusOf(document.body)).toBeNull();
    // The selected row, else the list's tabbable one.
    row.setAttribute("tabindex", "0");
    const selected = row.cloneNode() as HTMLElement;
    selected.setAttribute("aria-selected", "true");
    expect(focusTarget({ row: true })).toBe(row);
    document.body.append(selected);
    expect(focusTarget({ row: true })).toBe(selected);
    expect(focusTarget({ label: "Filter samples" })).toBe(field);
    expect(focusTarget({ label: "Filter presets" })).toBeNull();
  });

  it("after a reload puts the keyboard back on the selected row once the list draws it", async () => {
    localStorage.setItem(OPEN_STORAGE_KEY, JSON.stringify({ selectedSampleId: 3, focus: { row: true } }));
    history.replaceState(null, "", "/?reloaded=1");
    expect(resumeAfterReload()).toBe(true);
    const row = document.createElement("div");
    row.setAttribute("role", "row");
    row.setAttribute("data-row-id", "3");
    row.setAttribute("aria-selected", "true");
    row.tabIndex = 0;
    document.body.append(row);
    await vi.waitFor(() => expect(document.activeElement).toBe(row));
    expect(kept().focus).toEqual({ row: true });
  });
});
