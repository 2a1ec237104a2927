// A small stand-in for the core, for component tests and for running the page
// under Vite's own servers. It answers the commands the frame uses from an
// in-memory library; any other command is rejected the way the core rejects
// an unknown name.

import type { BounceMatchStatusDto, DoctorDto, NoteDto, RankedPluginDto, RankedPresetDto, SearchHitDto, SerumCopyPlanDto } from "../core/dto";
import type { AnalysisStatusDto, BackgroundStatusDto, BounceFolderDto, BounceWatchStatusDto, ProjectRowDto, RootDto, ScanEvent, StatsDto } from "../core/dto";
import { promptForPaths, type Channel, type Transport } from "../core/shell";
import { generatePlugins, generatePresets, presetOptions, presetsPage, projectsUsing } from "./catalog";
import { supportHandlers } from "./support";
import { generateSamples, sampleLabel, samplePreview, samplesPage, sampleUses, tagVocabulary, type MockSample } from "./samples";
import { catalogueHandlers, generateCatalogue, type MockCatalogue } from "./catalogue";
import { bounceHandlers, generateBounces, type MockBounces } from "./bounces";
import { facets, generateProjects, projectDetail, projectsPage, statsOf, type MockFilter } from "./projects";

export type MockKind = "full" | "empty" | "big" | "bounces";

export interface MockLibrary {
  roots: RootDto[];
  projects: ProjectRowDto[];
  bounceFolders: BounceFolderDto[];
  /** Figures set by hand over the ones counted from the projects. */
  statsPatch: Partial<StatsDto>;
  /** How many projects a scan of a newly added folder finds. */
  scanFinds: number;
  /** Notes by kind and key. */
  notes: Map<string, NoteDto>;
  plugins: RankedPluginDto[];
  presets: RankedPresetDto[];
  samples: MockSample[];
  bounces: MockBounces;
  matchStatus: BounceMatchStatusDto;
  catalogue: MockCatalogue;
}

const ROOT = "/home/producer/Music/Ableton Projects";

// The core refuses to count sets in the system's own folders.
const SYSTEM_FOLDERS = new Set(["/", "/home", "/etc", "/usr"]);
export const SYSTEM_FOLDER_REFUSAL = "That folder belongs to the system or an app, not to you. Pick one of your own folders.";

function root(path: string): RootDto {
  return { path, kind: "projects", enabled: true, last_scan_at: 1765000000, drive_not_connected: null, read_refused: false };
}

/** A bounce-match status with nothing running and nothing known, patched. */
export const matchStatus = (over: Partial<BounceMatchStatusDto> = {}): BounceMatchStatusDto => ({
  running: false,
  progress: null,
  last_run: null,
  offer_due: false,
  live_export_folder: null,
  learned_from: 0,
  suggested: 0,
  no_match: 0,
  ...over,
});

/** The catalogue; "?catalogue=big" puts 2,000 chains in one genre, "broken" fails its status, "loading" has none yet. */
function mockCatalogue(): MockCatalogue {
  const want = typeof window === "undefined" ? null : new URLSearchParams(window.location.search).get("catalogue");
  const c = generateCatalogue(8, want === "big" ? 2000 : 0);
  if (want === "broken") c.statusError = { kind: "library", message: "database disk image is malformed" };
  if (want === "loading") {
    c.status = { ...c.status, state: "not_loaded" };
    c.items = [];
  }
  return c;
}

export function mockLibrary(kind: MockKind = "full"): MockLibrary {
  if (kind === "empty")
    return { roots: [], projects: [], bounceFolders: [], statsPatch: {}, scanFinds: 24, notes: new Map(), plugins: [], presets: [], samples: [], bounces: generateBounces([]), matchStatus: matchStatus(), catalogue: mockCatalogue() };
  const n = kind === "big" ? 20000 : 148;
  const projects = generateProjects(n, ROOT);
  const notes = new Map<string, NoteDto>();
  for (const p of projects.filter((x) => x.has_note))
    notes.set(`project ${p.root_path}`, { kind: "project", key: p.root_path, body: "Vocal chop in the second drop is too loud.\nBounce stems for the remix.", updated_at: 1765000000 });
  // "bounces": a long tray of suggestions whose answers fail, and the offer to match old bounces.
  const many = kind === "bounces";
  const bounces = generateBounces(projects, many ? 140 : 6);
  if (many) bounces.failAnswers = { kind: "library", message: "database is locked" };
  const status = matchStatus(many ? { offer_due: true, live_export_folder: "/home/producer/Music/Bounces" } : {});
  return { roots: [root(ROOT)], projects, bounceFolders: [], statsPatch: kind === "full" ? { stale_projects: 3 } : {}, scanFinds: 0, notes, plugins: generatePlugins(kind === "big" ? 600 : 212), presets: generatePresets(kind === "big" ? 1317 : 420), samples: generateSamples(kind === "big" ? 20000 : 4860), bounces, matchStatus: status, catalogue: mockCatalogue() };
}

export type Handler = (args: Record<string, unknown>, channels: Map<string, Channel<unknown>>) => unknown;

export function mockTransport(lib: MockLibrary = mockLibrary(initialKind()), extra: Record<string, Handler> = {}): Transport {
  const stats = () => ({ ...statsOf(lib.projects), ...lib.statsPatch });
  const sampleById = (id: unknown) => lib.samples.find((x) => x.sample_id === Number(id));
  let cancelled = false;
  const background: BackgroundStatusDto = { watching: true, state: "idle", pending: 0, last_pass_at: null, presences_changed: 0 };
  const analysis = {
    running: false,
    phase: "preparing",
    done: 0,
    total: 0,
    pending: false,
    last_pass_at: null,
    scan_running: false,
    stopped: false,
    ready: true,
    last_error: null,
    sorter: { state: "not_this_mac", reason: "Listening needs Apple silicon." },
    waiting_for_macos: false,
  } as AnalysisStatusDto;
  const bounceWatch = { on: false, watching: false, live_log: "not_yet", changes: 0 } as unknown as BounceWatchStatusDto;
  const handlers: Record<string, Handler> = {
    app_info: () => ({ name: "Quorvelle", version: "1.0.1", build: "debug", os: "linux", arch: "x86_64", shell_version: "mock", copyright: null }),
    help_links: () => ({ support: true, website: true, discord_invite: false }),
    library_stats: () => ({ ...stats(), plugins: lib.plugins.length, presets: lib.presets.length, samples: lib.samples.length, sample_folder_only: lib.samples.filter((x) => x.folder_only).length }),
    samples_page: (a) => samplesPage(lib.samples, a),
    sample_uses: (a) => sampleUses(sampleById(a.sampleId), lib.projects),
    sample_preview: (a) => samplePreview(sampleById(a.sampleId)),
    sample_label: (a) => sampleLabel(sampleById(a.sampleId)),
    sample_tag_add: (a) => {
      const s = sampleById(a.sampleId);
      if (s && !s.tags.some((t) => t.slug === a.tag)) s.tags.push({ slug: String(a.tag), source: "user" });
      return null;
    },
    sample_tag_remove: (a) => {
      const s = sampleById(a.sampleId);
      if (s) s.tags = s.tags.filter((t) => t.slug !== a.tag);
      return null;
    },
    tag_rename: (a) => {
      for (const s of lib.samples) for (const t of s.tags) if (t.slug === a.from) t.slug = String(a.to);
      return tagVocabulary(lib.samples);
    },
    tag_delete: (a) => {
      for (const s of lib.samples) s.tags = s.tags.filter((t) => t.slug !== a.slug || t.source !== "user");
      return null;
    },
    search_cmd: (a) => {
      const text = String(a.text ?? "").trim().toLowerCase();
      const per = Number(a.perGroup ?? 5);
      const group = <T,>(kind: string, rows: T[], title: (r: T) => string, hit: (r: T) => Omit<SearchHitDto, "kind" | "edited_default">) => {
        const found = rows.filter((r) => title(r).toLowerCase().includes(text));
        return { kind, total: found.length, hits: found.slice(0, per).map((r) => ({ kind, edited_default: false, ...hit(r) })) };
      };
      const groups = [
        group("project", lib.projects, (p) => p.name, (p) => ({ id: p.id, title: p.name, subtitle: p.typed_key ?? "", detail: p.tempo ? `${p.tempo} BPM` : null, reveal_path: p.main_set_path })),
        group("plugin", lib.plugins, (p) => p.name, (p) => ({ id: p.plugin_id, title: p.name, subtitle: p.vendor ?? "", detail: p.format, reveal_path: null })),
        group("preset", lib.presets, (p) => p.name, (p) => ({ id: p.preset_id, title: p.name, subtitle: p.kind, detail: null, reveal_path: null })),
      ].filter((g) => g.total > 0);
      return { groups };
    },
    tag_vocabulary: () => tagVocabulary(lib.samples),
    plugins_ranked: (a) => {
      const rows = lib.plugins.filter((p) => a.includeHidden || !p.hidden);
      return { rows: rows.slice(0, Number(a.limit)), total: rows.length };
    },
    plugin_row: (a) => lib.plugins.find((p) => p.plugin_id === a.pluginId) ?? null,
    plugin_projects: (a) => projectsUsing(lib.projects, Number(a.pluginId), lib.plugins.find((p) => p.plugin_id === a.pluginId)?.project_count ?? 0),
    plugin_update_target: (a) => {
      const p = lib.plugins.find((x) => x.plugin_id === a.pluginId);
      return p?.vendor ? { kind: "url", label: `${p.vendor} downloads`, url: "https://example.com", portal_app_path: null } : { kind: "none", label: "No vendor page for this plugin", url: null, portal_app_path: null };
    },
    open_update_target: () => null,
    reveal_plugin: () => null,
    presets_page: (a) => presetsPage(lib.presets, a.query as never, Number(a.limit), Number(a.offset)),
    preset_filter_options: () => presetOptions(lib.presets),
    preset_row: (a) => lib.presets.find((p) => p.preset_id === a.presetId) ?? null,
    preset_projects: (a) => projectsUsing(lib.projects, Number(a.presetId), lib.presets.find((p) => p.preset_id === a.presetId)?.project_count ?? 0),
    preset_tags_set: (a) => {
      const p = lib.presets.find((x) => x.preset_id === a.presetId);
      if (!p) throw { kind: "invalid", message: `no preset with id ${String(a.presetId)}` };
      const tags = (a.tags as string[]).map((t) => t.trim().toLowerCase());
      const bad = tags.find((t) => !/[\p{L}\p{N}]/u.test(t));
      if (bad !== undefined) throw { kind: "invalid", message: `“${bad}” isn't a tag: use at least one letter or digit.` };
      p.tags = tags.map((slug) => ({ slug, label: slug.charAt(0).toUpperCase() + slug.slice(1), tier: "user" }));
      p.tags_from = "user";
      return { tags: p.tags, tags_from: "user" };
    },
    set_star: (a) => {
      const list: { plugin_id?: number; preset_id?: number; sample_id?: number; starred: boolean }[] = a.kind === "plugins" ? lib.plugins : a.kind === "samples" ? lib.samples : lib.presets;
      const e = list.find((x) => (x.plugin_id ?? x.preset_id ?? x.sample_id) === a.id);
      if (e) e.starred = Boolean(a.on);
      return null;
    },
    set_hidden: (a) => {
      const list: { plugin_id?: number; preset_id?: number; sample_id?: number; hidden: boolean }[] = a.kind === "plugins" ? lib.plugins : a.kind === "samples" ? lib.samples : lib.presets;
      const e = list.find((x) => (x.plugin_id ?? x.preset_id ?? x.sample_id) === a.id);
      if (e) e.hidden = Boolean(a.on);
      return null;
    },
    serum_copy_plan: (a): SerumCopyPlanDto => {
      const count = a.count === null || a.count === undefined ? 50 : a.count === "all" ? null : Number(a.count);
      const n = count ?? lib.presets.length;
      return {
        found: true,
        serum: "serum2",
        folder: "/Users/producer/Documents/Xfer/Serum 2 Presets/Presets/User/Quorvelle",
        folder_parts: ["Serum 2 Presets", "User", "Quorvelle"],
        by_tag_allowed: true,
        serum2: Math.round(n * 0.8),
        serum1: Math.round(n * 0.1),
        missing: Math.round(n * 0.05),
        needs_serum2: 0,
        already: Math.round(n * 0.05),
        count,
        options: { count, by_tag: true, keep_up_to_date: true },
        refused: null,
      };
    },
    serum_copy: (a) => {
      const o = a.options as { count: number | null };
      const n = o.count ?? lib.presets.length;
      return { folder: "/Users/producer/Documents/Xfer/Serum 2 Presets/Presets/User/Quorvelle", folder_parts: ["Serum 2 Presets", "User", "Quorvelle"], copied: Math.round(n * 0.9), already: 0, missing: Math.round(n * 0.05), needs_serum2: 0, removed: 2, kept: 1, failed: [] };
    },
    list_roots_cmd: (a) => lib.roots.filter((r) => a.kind === null || r.kind === a.kind),
    add_root_cmd: (a) => {
      const path = String(a.path);
      if (!path.startsWith("/")) throw { kind: "invalid", message: `“${path}” isn't a folder Quorvelle can find. Choose another one.` };
      if (lib.roots.some((r) => r.path === path)) throw { kind: "invalid", message: `“${path}” is already listed under Projects. Remove it there first.` };
      lib.roots.push({ ...root(path), kind: (a.kind ?? "projects") as RootDto["kind"], last_scan_at: null });
      return lib.roots;
    },
    remove_root_cmd: (a) => {
      lib.roots = lib.roots.filter((r) => r.path !== a.path);
      return lib.roots;
    },
    folder_preview: (a) => {
      const path = String(a.path);
      if (SYSTEM_FOLDERS.has(path)) throw { kind: "invalid", message: SYSTEM_FOLDER_REFUSAL };
      // As the core spells it: a folder in the home folder as "~/…", else in full.
      const home = /^\/home\/[^/]+(?=\/|$)/.exec(path)?.[0];
      const place = home ? `~${path.slice(home.length)}` : path;
      return { path, name: path.split("/").pop() ?? path, place, on_volume: path.startsWith("/media/"), projects: lib.scanFinds };
    },
    doctor: () => mockDoctor(),
    default_folders: () => [],
    bounce_folders: () => lib.bounceFolders,
    bounce_folder_add: (a) => {
      lib.bounceFolders.push({ path: String(a.path), enabled: true, on_disk: true, read_refused: false });
      return { folders: lib.bounceFolders, offer_match: false };
    },
    bounce_folder_remove: (a) => (lib.bounceFolders = lib.bounceFolders.filter((f) => f.path !== a.path)),
    bounce_match_status: () => ({ ...lib.matchStatus, suggested: lib.bounces.suggested.size }),
    ...bounceHandlers(lib.bounces, () => lib.projects),
    folder_access_probe: () => "unknown",
    projects_page: (a) => projectsPage(lib.projects, a.filter as MockFilter, String(a.sort), String(a.dir), Number(a.limit), Number(a.offset)),
    facets_cmd: () => facets(lib.projects, lib.roots.map((r) => r.path)),
    playlists_list: () => [],
    playlist_membership: () => [],
    // No Curations until a real scan builds them.
    auto_playlists_list: () => [],
    cancel_scan: () => {
      cancelled = true;
      return null;
    },
    set_finished: (a) => {
      const p = lib.projects.find((x) => x.id === a.projectId);
      if (p) p.finished = Boolean(a.on);
      return null;
    },
    project_detail_cmd: (a) => {
      const p = lib.projects.find((x) => x.id === a.id);
      return p ? projectDetail(p) : null;
    },
    note_get: (a) => lib.notes.get(`${String(a.kind)} ${String(a.key)}`) ?? null,
    note_set: (a) => {
      const k = `${String(a.kind)} ${String(a.key)}`;
      const body = String(a.body);
      const on = body.trim() !== "";
      if (on) lib.notes.set(k, { kind: String(a.kind), key: String(a.key), body, updated_at: Math.floor(Date.now() / 1000) });
      else lib.notes.delete(k);
      const p = a.kind === "project" ? lib.projects.find((x) => x.root_path === a.key) : undefined;
      if (p) p.has_note = on;
      return lib.notes.get(k) ?? null;
    },
    open_in_live: () => ({ launched_with: "/Applications/Ableton Live 12 Suite.app" }),
    reveal_path: () => null,
    cloud_status: (a) => {
      const p = lib.projects.find((x) => x.id === a.projectId);
      if (!p) throw { kind: "invalid", message: `no project with id ${String(a.projectId)}` };
      return { project_id: p.id, name: p.name, root_path: p.root_path, kind: p.cloud_kind === "dropbox_legacy" ? "dropbox_legacy" : p.status === "cloud_only" ? "dataless" : "none", placeholder_count: 0 };
    },
    background_status: () => background,
    analysis_status: () => analysis,
    bounce_watch_status: () => bounceWatch,
    scan_status: () => ({ running: false, started_ms_ago: null }),
    start_scan: async (_a, channels) => {
      const ch = channels.get("onEvent");
      const send = (e: ScanEvent) => ch?.onmessage(e);
      cancelled = false;
      send({ type: "progress", phase: "discover", done: 0, total: 0, current: "", errors: 0 });
      const fresh = lib.projects.length === 0 && lib.roots.length > 0 ? lib.scanFinds : 0;
      const found = generateProjects(fresh, lib.roots[0]?.path ?? ROOT, 11);
      const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
      await wait(200);
      for (let i = 0; i < found.length && !cancelled; i++) {
        send({ type: "progress", phase: "parse", done: i + 1, total: found.length, current: found[i]!.main_set_path ?? "", errors: 0 });
        lib.projects.push(found[i]!);
        await wait(40);
      }
      const summary = {
        scan_id: 1,
        projects_seen: lib.projects.length,
        parsed: fresh,
        skipped_unchanged: lib.projects.length - fresh,
        failed: 0,
        cancelled,
        issues: 0,
        wall_ms: 400,
        missing: 0,
        left_out: [],
        sample_folder_files: 0,
        skipped_roots: [],
      };
      send({ type: cancelled ? "cancelled" : "done", summary } as ScanEvent);
      return summary;
    },
    ...supportHandlers(),
    // The catalogue answers over the settings' stand-ins for it.
    ...catalogueHandlers(lib.catalogue),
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
    openDialog: promptForPaths,
    onDragDrop: async () => () => {},
  };
}

function initialKind(): MockKind {
  if (typeof window === "undefined") return "full";
  const m = new URLSearchParams(window.location.search).get("mock");
  return m === "empty" || m === "big" || m === "bounces" ? m : "full";
}

/** The doctor's reply of a library with no Live found yet. */
export function mockDoctor(): DoctorDto {
  return {
    db_path: "/home/producer/.local/share/Quorvelle/library.db",
    db_exists: true,
    db_size_bytes: 4_210_688,
    live_resources_dir: null,
    live_apps: [],
    plugin_scan_db: null,
    catalog_entries: 0,
    catalog_notes: [],
    candidate_roots: [],
    user_library: null,
    user_library_source: "default location",
    user_library_exists: false,
    adoption_fallback: null,
    bounce_watch: {
      on: false, live_log: "/home/producer/Live/Log.txt", live_folder: null, bounces: 0, unlinked: 0, missing: 0, pending: 0, folders: 0, last_caught_at: null,
      match_last_run_at: null, match_linked: 0, match_suggested_last_run: 0, match_no_match: 0, match_online_only: 0, suggested: 0, rejected: 0, learned_from: 0, model_version: 1,
    },
  };
}
