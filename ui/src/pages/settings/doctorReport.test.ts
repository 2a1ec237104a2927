import { describe, expect, it } from "vitest";
import { mockDoctor } from "../../mock/core";
import { doctorReport } from "./doctorReport";

const rowsOf = (d: ReturnType<typeof mockDoctor>) => Object.fromEntries(doctorReport(d, 10_000_000).flatMap((s) => s.rows.map((r) => [`${s.title} ▸ ${r.label}`, r.value])));

describe("the diagnostics report", () => {
  it("reads the doctor's reply as labelled rows, with what is missing said in words", () => {
    const rows = rowsOf(mockDoctor());
    expect(rows).toMatchObject({
      "Library ▸ Database": "Present, 4.2 MB",
      "Ableton Live ▸ Installations": ["None found"],
      "Ableton Live ▸ User Library": "Not found",
      "Folders that look like project folders ▸ Found": ["None"],
      "Bounce watching ▸ Watching": "Off",
      "Bounce watching ▸ Last caught": "never",
    });
    expect(JSON.stringify(rows)).not.toMatch(/null|true|false|undefined/);
  });

  it("lists every Live found and every candidate folder, one per line", () => {
    const d = {
      ...mockDoctor(),
      live_apps: [
        { name: "Live 12 Suite", path: "/opt/Live 12", version: "12.1", is_beta: false },
        { name: "Live 12 Beta", path: "/opt/Live Beta", version: null, is_beta: true },
      ],
      candidate_roots: ["/music/a", "/music/b"],
      adoption_fallback: "/tmp/old.db",
    };
    const rows = rowsOf(d);
    expect(rows["Ableton Live ▸ Installations"]).toEqual(["Live 12 Suite 12.1 — /opt/Live 12", "Live 12 Beta (beta) — /opt/Live Beta"]);
    expect(rows["Folders that look like project folders ▸ Found"]).toEqual(["/music/a", "/music/b"]);
    expect(rows["Library ▸ Opened instead"]).toBe("/tmp/old.db");
  });
});
