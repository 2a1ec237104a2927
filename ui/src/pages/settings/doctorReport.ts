// What Quorvelle found on this computer, laid out as a report a producer can
// read (and read out to support): sections of labelled rows instead of the
// reply's raw fields.

import type { DoctorDto } from "../../core/dto";
import { formatAgo, formatBytes, MISSING } from "../../core/format";

export interface ReportRow {
  label: string;
  /** One value, or several shown one per line. */
  value: string | string[];
  /** A path or a file: set in the monospace face and never cut. */
  path?: boolean;
}

export interface ReportSection {
  title: string;
  rows: ReportRow[];
}

const yesNo = (b: boolean) => (b ? "Yes" : "No");
const count = (n: number) => n.toLocaleString();
const orNone = (v: string | null, none: string) => v ?? none;

export function doctorReport(d: DoctorDto, nowMs: number = Date.now()): ReportSection[] {
  const b = d.bounce_watch;
  const live = d.live_apps.map((a) => `${a.name}${a.version ? ` ${a.version}` : ""}${a.is_beta ? " (beta)" : ""} — ${a.path}`);
  return [
    {
      title: "Library",
      rows: [
        { label: "Database file", value: d.db_path, path: true },
        { label: "Database", value: d.db_exists ? `Present, ${formatBytes(d.db_size_bytes)}` : "Not created yet" },
        ...(d.adoption_fallback ? [{ label: "Opened instead", value: d.adoption_fallback, path: true }] : []),
      ],
    },
    {
      title: "Ableton Live",
      rows: [
        { label: "Installations", value: live.length > 0 ? live : ["None found"] },
        { label: "Live's resources", value: orNone(d.live_resources_dir, "Not found"), path: d.live_resources_dir !== null },
        { label: "User Library", value: orNone(d.user_library, "Not found"), path: d.user_library !== null },
        { label: "User Library from", value: d.user_library_source },
        { label: "User Library exists", value: yesNo(d.user_library_exists) },
      ],
    },
    {
      title: "Plugins and devices",
      rows: [
        { label: "Plugin list", value: orNone(d.plugin_scan_db, "Not found"), path: d.plugin_scan_db !== null },
        { label: "Known devices", value: count(d.catalog_entries) },
        ...(d.catalog_notes.length > 0 ? [{ label: "Notes", value: d.catalog_notes }] : []),
      ],
    },
    {
      title: "Folders that look like project folders",
      rows: [{ label: "Found", value: d.candidate_roots.length > 0 ? d.candidate_roots : ["None"], path: d.candidate_roots.length > 0 }],
    },
    {
      title: "Bounce watching",
      rows: [
        { label: "Watching", value: b.on ? "On" : "Off" },
        { label: "Live's log", value: b.live_log, path: true },
        { label: "Live's folder", value: orNone(b.live_folder, MISSING), path: b.live_folder !== null },
        { label: "Bounces", value: `${count(b.bounces)} · ${count(b.unlinked)} unlinked · ${count(b.missing)} missing · ${count(b.pending)} waiting` },
        { label: "Bounce folders", value: count(b.folders) },
        { label: "Last caught", value: formatAgo(b.last_caught_at, nowMs) },
        { label: "Last matching", value: formatAgo(b.match_last_run_at, nowMs) },
        {
          label: "Matching found",
          value: `${count(b.match_linked)} linked · ${count(b.match_suggested_last_run)} suggested · ${count(b.match_no_match)} without a match · ${count(b.match_online_only)} online only`,
        },
        { label: "Suggestions", value: `${count(b.suggested)} waiting · ${count(b.rejected)} turned down · learned from ${count(b.learned_from)}` },
      ],
    },
  ];
}
