// A small stand-in for the core, for component tests and for running the page
// under Vite's own servers. It answers the commands the frame uses from an
// in-memory library; any other command is rejected the way the core rejects
// an unknown name.

import type { AnalysisStatusDto, BackgroundStatusDto, BounceWatchStatusDto, RootDto, ScanEvent, StatsDto } from "../core/dto";
import type { Channel, Transport } from "../core/shell";

export interface MockLibrary {
  roots: RootDto[];
  stats: StatsDto;
}

function stats(projects: number): StatsDto {
  const some = projects > 0;
  return {
    projects,
    projects_hidden: 0,
    projects_ok: projects,
    projects_online_only: 0,
    online_only_downloadable: 0,
    online_only_legacy: 0,
    online_only_set_bytes: 0,
    avg_tempo: some ? 124 : null,
    key_distribution: [],
    live_versions: [],
    plugins: some ? 212 : 0,
    presets: some ? 1317 : 0,
    samples: some ? 4860 : 0,
    sample_folder_only: 0,
    sample_uses: some ? 9120 : 0,
    missing_sample_uses: 0,
    stale_projects: some ? 3 : 0,
    samples_analysed: 0,
    samples_not_sure: 0,
    last_scan_started_at: null,
    last_scan_finished_at: null,
    last_scan_parsed: null,
    last_scan_skipped_unchanged: null,
  };
}

export function mockLibrary(kind: "full" | "empty" = "full"): MockLibrary {
  if (kind === "empty") return { roots: [], stats: stats(0) };
  return {
    roots: [
      {
        path: "/home/producer/Music/Ableton Projects",
        kind: "projects",
        enabled: true,
        last_scan_at: 1765000000,
        drive_not_connected: null,
        read_refused: false,
      } as RootDto,
    ],
    stats: stats(148),
  };
}

export type Handler = (args: Record<string, unknown>, channels: Map<string, Channel<unknown>>) => unknown;

export function mockTransport(lib: MockLibrary = mockLibrary(initialKind()), extra: Record<string, Handler> = {}): Transport {
  const background: BackgroundStatusDto = { watching: true, state: "idle", pending: 0, last_pass_at: null };
  const analysis = {
    running: false,
    phase: "preparing",
    done: 0,
    total: 0,
    pending: false,
    last_pass_at: null,
  } as unknown as AnalysisStatusDto;
  const bounceWatch = { on: false, watching: false, live_log: "not_yet", changes: 0 } as unknown as BounceWatchStatusDto;
  const handlers: Record<string, Handler> = {
    app_info: () => ({ name: "Quorvelle", version: "1.0.1", build: "debug", os: "linux", arch: "x86_64", shell_version: "mock", copyright: null }),
    library_stats: () => lib.stats,
    list_roots_cmd: (a) => lib.roots.filter((r) => a.kind === null || r.kind === a.kind),
    add_root_cmd: (a) => {
      lib.roots.push({ path: String(a.path), kind: (a.kind ?? "projects") as RootDto["kind"], enabled: true, last_scan_at: null, drive_not_connected: null, read_refused: false } as RootDto);
      return lib.roots;
    },
    background_status: () => background,
    analysis_status: () => analysis,
    bounce_watch_status: () => bounceWatch,
    scan_status: () => ({ running: false, started_ms_ago: null }),
    start_scan: async (_a, channels) => {
      const ch = channels.get("onEvent");
      const send = (e: ScanEvent) => ch?.onmessage(e);
      send({ type: "progress", phase: "discover", done: 0, total: 0, current: "", errors: 0 });
      await new Promise((r) => setTimeout(r, 400));
      const summary = {
        scan_id: 1,
        projects_seen: lib.stats.projects,
        parsed: 0,
        skipped_unchanged: lib.stats.projects,
        failed: 0,
        cancelled: false,
        issues: 0,
        wall_ms: 400,
        missing: 0,
        left_out: [],
        sample_folder_files: 0,
        skipped_roots: [],
      };
      send({ type: "done", summary } as unknown as ScanEvent);
      return summary;
    },
    ...extra,
  };
  return {
    name: "mock",
    async invoke(command, args, channels) {
      const h = handlers[command];
      if (!h) throw `Command ${command} not found`;
      return structuredClone(await h(args, channels));
    },
    async listen() {
      return () => {};
    },
    fileSrc: (scheme, key) => `/${scheme}/${encodeURIComponent(key)}`,
    openDialog: async () => null,
    onDragDrop: async () => () => {},
  };
}

function initialKind(): "full" | "empty" {
  if (typeof window === "undefined") return "full";
  return new URLSearchParams(window.location.search).get("mock") === "empty" ? "empty" : "full";
}
