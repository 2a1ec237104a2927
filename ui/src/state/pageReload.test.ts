import { afterEach, describe, expect, it } from "vitest";
import { OPEN_STORAGE_KEY, resumeAfterReload } from "./pageReload";
import { useUiStore } from "./ui";

afterEach(() => {
  localStorage.clear();
  history.replaceState(null, "", "/");
  useUiStore.setState({ selectedSampleId: null, selectedProjectId: null, inspectorOpen: false });
});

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
});
