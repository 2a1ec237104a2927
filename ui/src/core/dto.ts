// The transfer objects of the core, as the interface receives and sends them.
// Replies are snake_case objects with every member present (absent values are
// null); argument records marked with "?" may leave keys out. The contract
// check (scripts/contract.mjs) holds these types against the core's golden
// JSON files and command table.

/** A rejection of a command: the core's application error. */
export interface AppError {
  kind: string;
  message: string;
  detail?: string | null;
  skipped_roots?: SkippedRootDto[];
}

export interface SkippedRootDto {
  path: string;
  reason: SkippedRootReasonDto;
  volume: string | null;
}

export type SkippedRootReasonDto = "not_connected" | "not_found" | "unreadable";

export interface ScanStatusDto {
  running: boolean;
  started_ms_ago: number | null;
}

export interface AppInfoDto {
  name: string;
  version: string;
  build: string;
  os: string;
  arch: string;
  shell_version: string;
  copyright: string | null;
}

export type CrateDigFallbackDto = "no_webgl" | "software" | "load_failed" | "context_lost" | "scene_error";

export interface ProjectRowDto {
  id: number;
  name: string;
  root_path: string;
  main_set_path: string | null;
  status: string;
  tempo: number | null;
  time_signature: string | null;
  typed_key: string | null;
  typed_key_is_default: boolean;
  midi_key: string | null;
  midi_key_conf: number | null;
  midi_key_agreement: number | null;
  live_version: string | null;
  track_count: number;
  device_count: number;
  plugin_count: number;
  sample_count: number;
  missing_count: number;
  backups: number;
  mtime: number | null;
  finished: boolean;
  finished_hint: boolean;
  tempo_automated: boolean;
  tempo_events: TempoEventDto[];
  tempo_events_truncated: boolean;
  tempo_events_total: number;
  tempo_changes: number;
  has_note: boolean;
  cloud_kind: string | null;
  read_before: boolean;
  hidden: boolean;
  bounce_count: number;
  newest_bounce_id: number | null;
  needs_rebounce: boolean;
}

export interface TempoEventDto {
  time_beats: number;
  bpm: number;
}

export interface ProjectPageDto {
  rows: ProjectRowDto[];
  total: number;
}

export interface ProjectDetailDto {
  project: ProjectRowDto;
  set_files: SetFileDto[];
  tracks: TrackDto[];
  plugins: PluginCountDto[];
  missing_samples: string[];
}

export interface SetFileDto {
  path: string;
  file_name: string;
  is_backup: boolean;
  is_main: boolean;
  size: number;
  mtime: number | null;
  status: string;
  backup_stamp: string | null;
}

export interface TrackDto {
  idx: number;
  kind: string;
  name: string;
  device_count: number;
  clip_count: number;
}

export interface PluginCountDto {
  name: string;
  /** "vst3", "vst2", "au", "clap": one plug-in may be saved in two. */
  format: string;
  instances: number;
}

export interface KeyCountDto {
  key: string;
  count: number;
}

export interface ProjectFilterDto {
  text?: string | null;
  keys?: string[];
  live_versions?: string[];
  statuses?: string[];
  roots?: string[];
  bpm_min?: number | null;
  bpm_max?: number | null;
  finished?: boolean | null;
  missing_only?: boolean;
  playlist_id?: number | null;
  bounces?: BounceFilterDto;
}

export type BounceFilterDto = "any" | "some" | "none" | "stale";

export interface RankedSampleDto {
  sample_id: number;
  identity: string;
  file_name: string;
  resolved_path: string | null;
  exists_on_disk: boolean;
  duration_seconds: number | null;
  project_count: number;
  use_count: number;
  score: number;
  last_used: number | null;
  starred: boolean;
  hidden: boolean;
  has_note: boolean;
  key_label: string | null;
  bpm: number | null;
  sorter_family: string | null;
  sorter_family_label: string | null;
  sorter_neighbours: number | null;
}

export interface SamplePageDto {
  rows: RankedSampleDto[];
  total: number;
}

export interface SampleUseDto {
  project_id: number;
  project_name: string;
  track_idx: number | null;
  role: string;
  raw_path: string | null;
  exists_on_disk: boolean;
}

export interface SampleTagDto {
  slug: string;
  tier: string;
  confidence: number | null;
  source: string;
}

export interface TagVocabEntryDto {
  slug: string;
  tier: string;
  renameable: boolean;
  samples: number;
  detached: number;
  user_count: number;
  engine_count: number;
}

export interface NoteDto {
  kind: string;
  key: string;
  body: string;
  updated_at: number;
}

export interface RankedPresetDto {
  preset_id: number;
  identity: string;
  name: string;
  kind: string;
  device_class: string | null;
  plugin_key: string;
  plugin_label: string;
  vendor: string | null;
  author: string | null;
  description: string | null;
  category: string | null;
  vendor_tags: string[];
  source: string;
  place: string;
  file_path: string | null;
  resolved_path: string | null;
  preset_form: string;
  exists_on_disk: boolean | null;
  file_state: string;
  file_found: string | null;
  file_candidates: number | null;
  name_source: string;
  confidence: number;
  project_count: number;
  instance_count: number;
  edited_uses: number;
  edit_known_uses: number;
  score: number;
  last_used: number | null;
  starred: boolean;
  hidden: boolean;
  has_note: boolean;
  tags: PresetTagDto[];
  tags_from: string;
  library: string | null;
  multi_part: number | null;
  multi_name: string | null;
}

export interface RankedPresetsPageDto {
  rows: RankedPresetDto[];
  total: number;
  edited_defaults_hidden: number;
  locked: LockedPluginDto[];
}

export interface PresetTagDto {
  slug: string;
  label: string;
  tier: string;
}

export interface PresetTagsDto {
  tags: PresetTagDto[];
  tags_from: string;
}

export interface PresetPluginOptionDto {
  key: string;
  label: string;
  count: number;
  live: boolean;
}

export interface PresetTagCountDto {
  slug: string;
  label: string;
  count: number;
  vocabulary: boolean;
}

export interface PresetFilterOptionsDto {
  plugins: PresetPluginOptionDto[];
  tags: PresetTagCountDto[];
}

export interface PresetSummaryDto {
  presets: number;
  devices: number;
  on_this_mac: number;
  in_three_or_more: number;
  in_ten_or_more: number;
  user_library: number;
}

export interface LockedPluginDto {
  plugin_key: string;
  label: string;
  instances: number;
}

export interface RankedPluginDto {
  plugin_id: number;
  dev_identifier: string;
  name: string;
  vendor: string | null;
  version: string | null;
  format: string;
  is_native: boolean;
  is_instrument: boolean | null;
  installed: boolean | null;
  project_count: number;
  instance_count: number;
  score: number;
  last_used: number | null;
  starred: boolean;
  hidden: boolean;
  has_note: boolean;
  note: string | null;
}

export interface RankedPluginsPageDto {
  rows: RankedPluginDto[];
  total: number;
}

export interface PresetQueryDto {
  include_hidden?: boolean;
  playlist_id?: number | null;
  text?: string | null;
  plugin?: string | null;
  tags?: string[];
  tag_mode?: string | null;
  file?: string | null;
  show_edited_defaults?: boolean;
  sort?: string | null;
  dir?: string | null;
}

export interface SearchHitDto {
  kind: string;
  id: number;
  title: string;
  subtitle: string;
  detail: string | null;
  reveal_path: string | null;
  edited_default: boolean;
}

export interface SearchGroupDto {
  kind: string;
  total: number;
  hits: SearchHitDto[];
}

export interface SearchResultsDto {
  groups: SearchGroupDto[];
}

export interface FacetsDto {
  keys: KeyCountDto[];
  live_versions: KeyCountDto[];
  statuses: KeyCountDto[];
  roots: KeyCountDto[];
}

export interface StatsDto {
  projects: number;
  projects_hidden: number;
  projects_ok: number;
  projects_online_only: number;
  online_only_downloadable: number;
  online_only_legacy: number;
  online_only_set_bytes: number;
  avg_tempo: number | null;
  key_distribution: KeyCountDto[];
  live_versions: KeyCountDto[];
  plugins: number;
  presets: number;
  samples: number;
  sample_folder_only: number;
  sample_uses: number;
  missing_sample_uses: number;
  stale_projects: number;
  samples_analysed: number;
  samples_not_sure: number;
  last_scan_started_at: number | null;
  last_scan_finished_at: number | null;
  last_scan_parsed: number | null;
  last_scan_skipped_unchanged: number | null;
}

export interface LiveAppDto {
  name: string;
  path: string;
  version: string | null;
  is_beta: boolean;
}

export interface OpenResultDto {
  launched_with: string | null;
}

export type ScanEvent =
  | { type: "queued" }
  | { type: "progress"; phase: string; done: number; total: number; current: string; errors: number }
  | { type: "done"; summary: ScanSummaryDto }
  | { type: "cancelled"; summary: ScanSummaryDto }
  | { type: "failed"; kind: string; message: string; skipped_roots: SkippedRootDto[] };

export interface ScanSummaryDto {
  scan_id: number;
  projects_seen: number;
  parsed: number;
  skipped_unchanged: number;
  failed: number;
  cancelled: boolean;
  issues: number;
  wall_ms: number;
  missing: number;
  skipped_roots: SkippedRootDto[];
  left_out: string[];
  sample_folder_files: number;
}

export interface RootDto {
  path: string;
  kind: RootKindDto;
  enabled: boolean;
  last_scan_at: number | null;
  drive_not_connected: string | null;
  read_refused: boolean;
}

export type RootKindDto = "projects" | "samples" | "presets" | "plugins";

export interface DefaultFolderDto {
  id: string;
  kind: RootKindDto;
  role: DefaultFolderRoleDto;
  scope: DefaultFolderScopeDto;
  path: string;
  place: string;
  exists: boolean;
  enabled: boolean;
}

export type DefaultFolderRoleDto = "vst3" | "vst2" | "au" | "clap" | "user_library";

export type DefaultFolderScopeDto = "system" | "user";

export interface FolderPreviewDto {
  path: string;
  name: string;
  place: string;
  on_volume: boolean;
  projects: number;
}

export interface BackgroundStatusDto {
  watching: boolean;
  state: BackgroundStateDto;
  pending: number;
  last_pass_at: number | null;
  /** Moves whenever a listed sample playlist's files or copies were found to have come, gone or changed. */
  presences_changed: number;
}

export type BackgroundStateDto = "idle" | "settling" | "scanning";

export type ScanIntensityDto = "low" | "normal";

export interface CloudStatusDto {
  project_id: number;
  name: string;
  root_path: string;
  kind: CloudStatusKindDto;
  placeholder_count: number;
}

export type CloudStatusKindDto = "none" | "dataless" | "dropbox_legacy";

export type DownloadScopeDto =
  | { kind: "one"; id: number }
  | { kind: "all" }
  | { kind: "ids"; ids: number[] };

export type DownloadFetchesDto = "sets" | "folders";

export interface DownloadPlanDto {
  projects: number;
  sets_files: number;
  sets_bytes: number;
  folders_files: number;
  folders_bytes: number;
  already_here: number;
  legacy: number;
  legacy_roots: string[];
  missing: number;
  free_bytes: number | null;
  floor_bytes: number;
  sets_fit: boolean;
  folders_fit: boolean;
  fetches: DownloadFetchesDto;
  ask_before_big: boolean;
  ask_over_bytes: number;
  provider: string | null;
  running: boolean;
}

export interface DownloadStartDto {
  run: number;
  appended: boolean;
  queued: number[];
  legacy: number;
}

export type ProjectDownloadEvent =
  | { type: "queued"; run: number; ids: number[]; fetches: DownloadFetchesDto }
  | { type: "item"; run: number; id: number; state: DownloadItemStateDto; reason: DownloadReasonDto | null; fraction: number | null }
  | { type: "progress"; run: number; projects_done: number; projects_total: number; files_done: number; files_total: number; bytes_done: number; bytes_total: number; current: string; eta_ms: number | null }
  | { type: "finished"; run: number; outcome: DownloadOutcomeDto; reason: DownloadReasonDto | null; read: number; unreadable: number; failed: number; remaining: number[] };

export type DownloadItemStateDto = "queued" | "downloading" | "reading" | "read" | "failed";

export type DownloadReasonDto = "no_space" | "timed_out" | "offline" | "refused" | "missing" | "unreadable";

export type DownloadOutcomeDto = "done" | "cancelled" | "stopped";

export interface FetchResultDto {
  outcome: FetchOutcomeDto;
  status: SamplePreviewStatusDto;
  reason: FetchReasonDto | null;
}

export type FetchOutcomeDto = "done" | "cancelled" | "timed_out" | "failed";

export type FetchReasonDto = "no_space" | "not_audio";

export interface FetchProgressDto {
  elapsed_ms: number;
  total_bytes: number | null;
}

export interface SamplePreviewDto {
  sample_id: number;
  file_name: string;
  extension: string | null;
  size: number | null;
  duration_seconds: number | null;
  status: SamplePreviewStatusDto;
}

export type SamplePreviewStatusDto = "ready" | "unresolved" | "missing" | "cloud_only" | "cloud_legacy" | "empty" | "no_access" | "unreadable";

export type PreviewEventKindDto = "loaded" | "playing" | "paused" | "time" | "ended" | "error" | "stalled";

/**
 * What the core's own preview player tells of a play, as the global event
 * "quorvelle:preview". Times are seconds from the file's start; a duration
 * of 0 is not known yet; `error` is 0 or a media-error code (2: no sound
 * output to reach at all, 3: the file broke off while playing, 4: it cannot
 * be opened or read as audio) or the core's own (5: the sound server is
 * there and stopped answering, 6: the sound's drive stopped answering while
 * it played); "stalled" says once that the sound's drive keeps a play
 * waiting, which goes on once the drive answers; the three band levels
 * (0..1) are of what is heard now.
 */
export interface PreviewEventDto {
  play: number;
  kind: PreviewEventKindDto;
  time: number;
  duration: number;
  error: number;
  low: number;
  mid: number;
  high: number;
}

export interface AnalysisStatusDto {
  running: boolean;
  phase: AnalysisPhaseDto;
  done: number;
  total: number;
  last_pass_at: number | null;
  scan_running: boolean;
  pending: boolean;
  stopped: boolean;
  ready: boolean;
  last_error: string | null;
  sorter: SorterStatusDto;
  waiting_for_macos: boolean;
}

export type AnalysisPhaseDto = "preparing" | "analysing";

export interface SorterStatusDto {
  state: SorterStateDto;
  reason: string | null;
}

export type SorterStateDto = "on" | "not_this_mac" | "unavailable";

export interface CoverageDto {
  samples: number;
  filed: number;
  not_sure: number;
  analysed_ok: number;
  cloud_skipped: number;
  no_access: number;
  undecodable: number;
  missing: number;
  silent: number;
  not_analysed: number;
  renders_excluded: number;
}

export interface SorterSummaryDto {
  heard: number;
  can_hear: number;
  taught: number;
  to_review: number;
  families: string[];
}

/** A sample whose sound could not be analysed: no decoder here reads it, or its file was gone. */
export interface UnanalysableSampleDto {
  sample_id: number;
  file_name: string;
  resolved_path: string | null;
  reason: "undecodable" | "missing";
}

export interface UnanalysableListDto {
  total: number;
  rows: UnanalysableSampleDto[];
}

export interface ReviewItemDto {
  sample_id: number;
  file_name: string;
  resolved_path: string | null;
  project_count: number;
  guess: string | null;
  guess_label: string | null;
  guess_votes: number | null;
  heard: boolean;
}

export interface SampleFamilyDto {
  slug: string;
  label: string;
  types: SampleTypeDto[];
}

export interface SampleTypeDto {
  slug: string;
  label: string;
}

export interface CrateDigDto {
  pool: number;
  win_index: number;
  reel: ProjectRowDto[];
}

export type CrateDigStyleDto = "basic" | "cinematic";

export type CrateDigQualityDto = "auto" | "high" | "low";

export interface BounceDto {
  id: number;
  file_name: string;
  format: string;
  duration_seconds: number | null;
  exported_at: number;
  session_id: number;
  project_id: number | null;
  link_kind: string | null;
  link_route: string | null;
  confidence: number;
  pending: boolean;
  set_moved: boolean;
  project_gone: boolean;
  state: string;
  on_disk_status: SamplePreviewStatusDto;
  drive_away: boolean;
  reasons: MatchReasonDto[];
  confirmed: boolean;
  asks_confirm: boolean;
  version: number | null;
}

export interface BounceFolderDto {
  path: string;
  enabled: boolean;
  on_disk: boolean;
  read_refused: boolean;
}

export interface BounceFolderAddedDto {
  folders: BounceFolderDto[];
  offer_match: boolean;
}

export interface BouncePreviewDto {
  bounce_id: number;
  status: SamplePreviewStatusDto;
  drive_away: boolean;
}

export interface ProjectBouncesDto {
  bounces: BounceDto[];
  newest_at: number | null;
  needs_rebounce: boolean;
  set_saved_at: number | null;
  suggested: BounceSuggestionDto[];
  suggested_more: number;
}

export interface BounceUnlinkedPageDto {
  no_match: BounceDto[];
  no_match_count: number;
  suggested_count: number;
}

export interface BounceSuggestionDto {
  bounce: BounceDto;
  group_size: number;
  project_id: number;
  project_name: string;
  confidence: number;
  reasons: MatchReasonDto[];
}

export interface BounceSuggestionPageDto {
  entries: BounceSuggestionDto[];
  total: number;
}

export interface BounceCandidateDto {
  project_id: number;
  project_name: string;
  confidence: number;
  reasons: MatchReasonDto[];
}

export interface BounceAnswerDto {
  bounce: BounceDto;
  next: BounceSuggestionDto | null;
  undo_token: number;
}

export interface BounceWatchStatusDto {
  on: boolean;
  watching: boolean;
  live_log: LiveLogStateDto;
  live_folder: string | null;
  last_caught_at: number | null;
  changes: number;
  unlinked: number;
  pending: number;
}

export type BounceLinkViaDto = "picker" | "drop";

export type AnswerDto = "yes" | "no";

export type MatchSignalDto = "identity" | "log_open" | "log_day" | "save_near" | "session" | "created_soon_after" | "created_after" | "name" | "folder_name" | "tracks" | "place" | "duration" | "bars" | "bpm_token" | "used_as_sample" | "live_layout" | "live_closed";

export interface MatchReasonArgsDto {
  minutes: number | null;
  before: boolean | null;
  hours: number | null;
  words: string[] | null;
  count: number | null;
  bpm: number | null;
  length_seconds: number | null;
  place: string | null;
  same: boolean | null;
}

export interface MatchReasonDto {
  signal: MatchSignalDto;
  points: number;
  args: MatchReasonArgsDto;
}

export type BounceMatchEvent =
  | { type: "walking"; folders_done: number; folders: number }
  | { type: "checking"; files_done: number; files_estimate: number; linked: number; suggested: number }
  | { type: "done"; result: BounceMatchResultDto }
  | { type: "stopped"; result: BounceMatchResultDto; by_scan: boolean }
  | { type: "failed"; message: string };

export interface BounceMatchResultDto {
  linked: number;
  suggested: number;
  no_match: number;
  online_only: number;
  skipped_folders: number;
  files_checked: number;
  ms: number;
}

export interface BounceMatchLastRunDto {
  at: number;
  linked: number;
  suggested: number;
  no_match: number;
  online_only: number;
  skipped_folders: number;
  stopped: boolean;
}

export interface BounceMatchStatusDto {
  running: boolean;
  progress: BounceMatchEvent | null;
  last_run: BounceMatchLastRunDto | null;
  offer_due: boolean;
  live_export_folder: string | null;
  learned_from: number;
  suggested: number;
  no_match: number;
}

export type LiveLogStateDto = "not_yet" | "recognised" | "unrecognised" | "drifting" | "absent";

export interface BounceDiagnosticsDto {
  on: boolean;
  live_log: string;
  live_folder: string | null;
  bounces: number;
  unlinked: number;
  missing: number;
  pending: number;
  folders: number;
  last_caught_at: number | null;
  match_last_run_at: number | null;
  match_linked: number;
  match_suggested_last_run: number;
  match_no_match: number;
  match_online_only: number;
  suggested: number;
  rejected: number;
  learned_from: number;
  model_version: number;
}

export type BounceMatchScopeDto = "all" | { folder: string };

export type PlaylistKindDto = "projects" | "plugins" | "samples" | "presets";

export interface PlaylistDto {
  id: number;
  kind: PlaylistKindDto;
  name: string;
  folder_path: string | null;
  item_count: number;
  copied: number;
  pending: number;
  needs_attention: number;
  updated_at: number;
  auto_key: string | null;
  auto_limit: number | null;
  auto_days: number | null;
  auto_refreshed_at: number | null;
  excluded_count: number;
}

export type CopyStatusDto = "pending" | "copied" | "missing_source" | "failed" | "orphaned";

export interface PlaylistItemDto {
  entity_id: number;
  label: string;
  position: number;
  in_library: boolean;
  source_path: string | null;
  source_exists: boolean;
  copy_path: string | null;
  copy_status: CopyStatusDto | null;
  copy_error: string | null;
  pinned: boolean;
  origin: string | null;
}

export interface PlaylistDetailDto {
  playlist: PlaylistDto;
  items: PlaylistItemDto[];
  total: number;
}

export interface PlaylistRefDto {
  id: number;
  name: string;
}

export interface MembershipDto {
  entity_id: number;
  playlists: PlaylistRefDto[];
}

export interface PlaylistsRootDto {
  path: string;
  exists: boolean;
}

/** A source a copy left out on purpose, and why. */
export interface PlaylistLeftOutDto {
  file: string;
  reason: "not_audio" | "private_place";
}

export interface PlaylistSyncSummaryDto {
  copied: number;
  reused: number;
  missing: number;
  failed: number;
  bytes: number;
  cancelled: boolean;
  left_out: PlaylistLeftOutDto[];
}

export interface AddReportDto {
  added: number;
  already_present: number;
  unknown: number;
}

export interface RemoveReportDto {
  deleted: number;
  left_alone: number;
  not_found: number;
}

export interface AutoExclusionDto {
  entity_key: string;
  label: string;
}

export interface SampleLabelDto {
  sample_id: number;
  form: string | null;
  form_conf: number | null;
  family: string | null;
  family_label: string | null;
  family_conf: number | null;
  type_slug: string | null;
  type_label: string | null;
  type_conf: number | null;
  source: string | null;
  type_source: string | null;
  corrected: boolean;
  key_label: string | null;
  key_conf: number | null;
  bpm: number | null;
  bpm_conf: number | null;
  key_source: string | null;
  bpm_source: string | null;
  tags: SampleTagDto[];
  sorter_neighbours: number | null;
}

export interface SettingsDto {
  ableton_app: string | null;
  scan_jobs: number | null;
  background_scan: boolean;
  scan_intensity: ScanIntensityDto;
  app_updates: boolean;
  download_fetches: DownloadFetchesDto;
  download_ask_before_big: boolean;
  show_hidden_projects: boolean;
  bounce_watch: boolean;
  crate_dig_include_finished: boolean;
  crate_dig_favor_forgotten: boolean;
  crate_dig_sounds: boolean;
  folder_access_card: boolean;
  crate_dig_style: CrateDigStyleDto;
  crate_dig_quality: CrateDigQualityDto;
}

export interface DoctorDto {
  db_path: string;
  db_exists: boolean;
  db_size_bytes: number | null;
  live_resources_dir: string | null;
  live_apps: LiveAppDto[];
  plugin_scan_db: string | null;
  catalog_entries: number;
  catalog_notes: string[];
  candidate_roots: string[];
  user_library: string | null;
  user_library_source: string;
  user_library_exists: boolean;
  adoption_fallback: string | null;
  bounce_watch: BounceDiagnosticsDto;
}

export type FolderAccessDto = "on" | "off" | "unknown";

export interface CrashNoticeDto {
  at: number;
  source: string;
}

export type AdoptionNoticeDto =
  | { kind: "moved"; from: string; at: number }
  | { kind: "opened_in_place"; from: string };

export type UpdateStateDto = "not_configured" | "not_asked" | "up_to_date" | "available" | "failed";

export type UpdateFailureDto = "offline" | "server" | "download" | "signature" | "install";

export interface UpdateCheckDto {
  state: UpdateStateDto;
  current: string;
  version: string | null;
  notes: string | null;
  failure: UpdateFailureDto | null;
  last_checked_at: number | null;
  needs_macos: string | null;
}

export interface UpdateStatusDto {
  current: string;
  configured: boolean;
  last_checked_at: number | null;
  needs_macos: string | null;
}

export type UpdateEventDto =
  | { type: "started"; version: string }
  | { type: "downloading"; done: number; total: number | null }
  | { type: "installing" }
  | { type: "relaunching" };

export interface UpdateInstallDto {
  failure: UpdateFailureDto;
}

export type ZuvirAvailabilityDto = "available" | "needs_macos14" | "move_first" | "missing" | "not_mac";

export interface ZuvirStatusDto {
  availability: ZuvirAvailabilityDto;
  running: boolean;
  version: string | null;
  accessibility: boolean | null;
  setup_done: boolean | null;
  stand_down: string | null;
}

export type ZuvirWindowDto = "settings" | "setup" | "library";

export type ZuvirOpenDto =
  | { kind: "docking" }
  | { kind: "needs_macos14" }
  | { kind: "move_first" }
  | { kind: "missing" }
  | { kind: "not_mac" }
  | { kind: "no_answer" }
  | { kind: "stood_down"; path: string };

export type ZuvirEventDto =
  | { kind: "docked"; window: ZuvirWindowDto }
  | { kind: "undocked"; reason: string }
  | { kind: "status"; status: ZuvirStatusDto }
  | { kind: "lost" };

export type UpdateAskDto = "launch" | "timer" | "manual";

export type DocsPageDto = "collections" | "keyboard_shortcuts";

export type HelpLinkDto = "support" | "website" | "discord";

/** Which help links this build sets. */
export interface HelpLinksDto {
  support: boolean;
  website: boolean;
  discord_invite: boolean;
}

export interface ZuvirDockDto {
  left: number;
  right: number;
  bottom: number;
  top_offset: number;
}

export interface CatalogueItemsDto {
  categories: CatalogueCategoryDto[];
  items: CatalogueItemDto[];
  featured: CatalogueFeaturedDto | null;
  has_banner: boolean;
  no_longer_listed: CatalogueInstallStateDto[];
}

export interface CatalogueCategoryDto {
  id: string;
  title: string;
  order: number;
  description: string;
  has_cover: boolean;
}

export interface CatalogueFeaturedDto {
  title: string;
  subtitle: string;
  items: string[];
}

export interface CatalogueItemDto {
  id: string;
  version: number;
  title: string;
  description: string;
  category: string;
  category_title: string;
  tags: string[];
  kind: string;
  changelog: string;
  published_at: string;
  updated_at: string;
  is_new: boolean;
  plugins: CataloguePluginDto[];
  plugins_missing: number;
  plugins_other_format: number;
  live: CatalogueLiveDto;
  max_for_live: boolean;
  has_cover: boolean;
  previews: CataloguePreviewDto[];
  size: number;
  devices: number;
  chains: number;
  diagram: CatalogueDiagramDto | null;
  license: string;
  license_text: string;
  installed: CatalogueInstallStateDto | null;
}

export interface CataloguePluginDto {
  key: string;
  name: string;
  vendor: string | null;
  format: string | null;
  have: CatalogueHaveDto;
  other_formats: string[];
  has_page: boolean;
}

export type CatalogueHaveDto = "installed" | "other_format" | "missing";

export interface CatalogueLiveDto {
  needs: string | null;
  newest_here: string | null;
  fit: CatalogueLiveFitDto;
}

export type CatalogueLiveFitDto = "fits" | "needs_newer" | "unknown";

export interface CataloguePreviewDto {
  label: string;
  seconds: number;
}

export interface CatalogueDiagramDto {
  chains: CatalogueLaneDto[];
}

export interface CatalogueLaneDto {
  name: string | null;
  devices: CatalogueDeviceDto[];
}

export type CatalogueDeviceDto =
  | { device: "live"; class: string; name: string }
  | { device: "plugin"; key: string }
  | { device: "rack"; kind: string; name: string | null; chains: CatalogueLaneDto[] }
  | { device: "unknown" };

export interface CatalogueInstallStateDto {
  item_id: string;
  version: number;
  path: string;
  destination: string;
  changed: boolean;
  gone: boolean;
  update_available: boolean;
  in_live: string[] | null;
  not_in_live_yet: boolean;
}

export interface CatalogueCoverDto {
  item_id: string;
  file: string | null;
}

export interface CatalogueMediaDto {
  file: string;
}

export interface CatalogueStatusDto {
  state: CatalogueStateDto;
  channel: string;
  testing: boolean;
  sequence: number | null;
  generated_at: string | null;
  checked_at: number | null;
  items: number;
  installed: number;
  updates: number;
}

export type CatalogueStateDto = "not_configured" | "not_connected" | "not_loaded" | "ready";

export interface CatalogueRefreshDto {
  outcome: CatalogueOutcomeDto;
  message: string | null;
  /** Left out when a failed fetch or check has no detail, and on success. */
  detail?: string;
  offline: boolean;
  status: CatalogueStatusDto;
}

export type CatalogueOutcomeDto = "not_asked" | "recent" | "updated" | "unchanged" | "kept";

export interface CatalogueSettingsDto {
  install_to: CatalogueInstallToDto;
  folder: string | null;
  sort_by_category: boolean;
  downloads_folder: string | null;
  connect: boolean;
  collections_folder: string;
  on_install: CatalogueOnInstallDto;
  reveal_after_download: boolean;
  auto_update: boolean;
}

export type CatalogueInstallToDto = "collections" | "user_library" | "folder";

export type CatalogueOnInstallDto = "add" | "download" | "ask";

export interface CatalogueTargetDto {
  install_to: CatalogueInstallToDto;
  folder: string | null;
  exists: boolean;
  missing: boolean;
  chains: number;
  category_folders: number;
  in_live: CatalogueInLiveDto;
  guide: CatalogueGuideDto;
}

export interface CatalogueInLiveDto {
  state: CatalogueInLiveStateDto;
  live_version: string | null;
  crumbs: string[];
}

export type CatalogueInLiveStateDto = "listed" | "not_listed" | "user_library" | "no_live" | "unreadable";

export type CatalogueGuideDto = "not_seen" | "later" | "done" | "confirmed";

export interface CatalogueInstalledDto {
  item_id: string;
  path: string;
  file_name: string;
  renamed: boolean;
  destination: string;
  in_live: string[] | null;
  show_guide: boolean;
}

export interface CatalogueUpdatedDto {
  kind: CatalogueUpdateKindDto;
  path: string;
  yours: string | null;
}

export type CatalogueUpdateKindDto = "replaced" | "beside_yours" | "reinstalled";

export interface CatalogueRemovedDto {
  path: string | null;
}

export interface CatalogueAutoUpdatedDto {
  updated: string[];
  kept_yours: string[];
}

export interface CatalogueInstalledChainDto {
  item_id: string;
  title: string;
  path: string;
  state: string;
}

export interface CatalogueSettingsInputDto {
  install_to?: CatalogueInstallToDto;
  folder?: string | null;
  sort_by_category?: boolean;
  downloads_folder?: string | null;
  connect?: boolean;
  on_install?: CatalogueOnInstallDto;
  reveal_after_download?: boolean;
  auto_update?: boolean;
}

export type CatalogueGuideAnswerDto = "later" | "done";

export type CatalogueRefreshReasonDto = "launch" | "page" | "button";

export interface ChainInstallTargetDto {
  root: string | null;
  subfolder: string | null;
  suggested_root: string | null;
  suggested_subfolder: string;
}

export interface SerumFolderDto {
  serum: string;
  path: string;
  found_from: string;
  presets: number;
}

export interface SerumFoldersDto {
  folders: SerumFolderDto[];
  notes: string[];
  cloud_only: number;
  copy_folder: string | null;
  copy_folder_exists: boolean;
  copies: number;
  copies_changed: number;
  copies_gone: number;
  copied_ever: boolean;
  keep_up_to_date: boolean;
  copy_refused: string | null;
}

export interface SerumCopyOptionsDto {
  count: number | null;
  by_tag: boolean;
  keep_up_to_date: boolean;
}

export interface SerumCopyPlanDto {
  found: boolean;
  serum: string | null;
  folder: string | null;
  folder_parts: string[];
  by_tag_allowed: boolean;
  serum2: number;
  serum1: number;
  missing: number;
  needs_serum2: number;
  already: number;
  count: number | null;
  options: SerumCopyOptionsDto;
  refused: string | null;
}

export interface SerumCopyReportDto {
  folder: string;
  folder_parts: string[];
  copied: number;
  already: number;
  missing: number;
  needs_serum2: number;
  removed: number;
  kept: number;
  failed: SerumCopyFailureDto[];
}

export interface SerumCopyFailureDto {
  name: string;
  reason: string;
}

export interface PluginUpdateTargetDto {
  kind: string;
  label: string;
  url: string | null;
  portal_app_path: string | null;
}

/** The reply of every command of the core, by command name. */
export interface Replies {
  crash_notice: CrashNoticeDto | null;
  crash_notice_dismiss: null;
  move_to_applications: null;
  analyse_now: null;
  analysis_stop: null;
  app_info: AppInfoDto;
  help_links: HelpLinksDto;
  bounce_match_stop: null;
  cancel_scan: null;
  collections_live: boolean;
  crate_dig_cinematic_fallback: null;
  launch_place: string | null;
  project_download_cancel: boolean;
  sample_fetch_cancel: null;
  preview_play: null;
  preview_pause: null;
  preview_resume: null;
  preview_seek: null;
  preview_stop: null;
  scan_status: ScanStatusDto;
  add_root_cmd: RootDto[];
  analysis_status: AnalysisStatusDto;
  background_status: BackgroundStatusDto;
  cloud_status: CloudStatusDto;
  coverage: CoverageDto;
  unanalysable_samples: UnanalysableListDto;
  crate_dig: CrateDigDto;
  curations_include_renders_get: boolean;
  curations_include_renders_set: boolean;
  default_folders: DefaultFolderDto[];
  facets_cmd: FacetsDto;
  folder_preview: FolderPreviewDto;
  list_live_apps: LiveAppDto[];
  list_roots_cmd: RootDto[];
  note_get: NoteDto | null;
  note_set: NoteDto | null;
  open_in_live: OpenResultDto;
  plugin_projects: ProjectRowDto[];
  plugin_row: RankedPluginDto | null;
  plugins_ranked: RankedPluginsPageDto;
  preset_filter_options: PresetFilterOptionsDto;
  preset_locked_count: number;
  preset_projects: ProjectRowDto[];
  preset_row: RankedPresetDto | null;
  preset_summary: PresetSummaryDto;
  preset_tags_set: PresetTagsDto;
  presets_page: RankedPresetsPageDto;
  project_detail_cmd: ProjectDetailDto | null;
  project_download_plan: DownloadPlanDto;
  project_download_start: DownloadStartDto;
  projects_page: ProjectPageDto;
  remove_root_cmd: RootDto[];
  reveal_path: null;
  reveal_paths: null;
  sample_fetch: FetchResultDto;
  sample_note_get: NoteDto | null;
  sample_note_set: NoteDto | null;
  sample_preview: SamplePreviewDto;
  sample_tag_add: SampleTagDto[];
  sample_tag_remove: SampleTagDto[];
  sample_tag_set: SampleTagDto[];
  sample_uses: SampleUseDto[];
  samples_page: SamplePageDto;
  search_cmd: SearchResultsDto;
  set_default_folder_enabled: DefaultFolderDto[];
  set_finished: null;
  set_hidden: null;
  set_star: null;
  sorter_reset_examples: SorterSummaryDto;
  sorter_review_queue: ReviewItemDto[];
  sorter_summary: SorterSummaryDto;
  start_scan: null;
  tag_delete: TagVocabEntryDto[];
  tag_rename: TagVocabEntryDto[];
  tag_vocabulary: TagVocabEntryDto[];
  bounce_answer_undo: null;
  bounce_folder_add: BounceFolderAddedDto;
  bounce_folder_remove: BounceFolderDto[];
  bounce_folders: BounceFolderDto[];
  bounce_forget: null;
  bounce_link: BounceDto;
  bounce_link_candidates: BounceCandidateDto[];
  bounce_link_confirm: BounceDto;
  bounce_link_file: BounceDto;
  bounce_match_offer_seen: null;
  bounce_match_reset_learning: BounceMatchStatusDto;
  bounce_match_start: null;
  bounce_match_status: BounceMatchStatusDto;
  bounce_preview: BouncePreviewDto;
  bounce_reveal: null;
  bounce_suggestion_answer: BounceAnswerDto;
  bounce_suggestions: BounceSuggestionPageDto;
  bounce_unlink_match: BounceAnswerDto;
  bounce_watch_status: BounceWatchStatusDto;
  bounces_for_project: ProjectBouncesDto;
  bounces_unlinked: BounceUnlinkedPageDto;
  auto_playlist_exclude: PlaylistDto;
  auto_playlist_exclusions: AutoExclusionDto[];
  auto_playlist_refresh: PlaylistDto;
  auto_playlist_remove_stale: RemoveReportDto;
  auto_playlist_set_rule: PlaylistDto;
  auto_playlist_stale_copies: string[];
  auto_playlist_unexclude: PlaylistDto;
  auto_playlists_list: PlaylistDto[];
  playlist_add: AddReportDto;
  playlist_create: PlaylistDto;
  playlist_delete: RemoveReportDto;
  playlist_items: PlaylistDetailDto | null;
  playlist_membership: MembershipDto[];
  playlist_remove: RemoveReportDto;
  playlist_rename: PlaylistDto;
  playlist_reveal: null;
  playlist_stats: StatsDto;
  playlist_sync: PlaylistSyncSummaryDto;
  playlists_list: PlaylistDto[];
  playlists_root: PlaylistsRootDto;
  playlists_root_reveal: null;
  sample_families: SampleFamilyDto[];
  sample_label: SampleLabelDto | null;
  sample_label_clear: SampleLabelDto | null;
  sample_label_set: SampleLabelDto | null;
  catalogue_auto_update: CatalogueAutoUpdatedDto;
  catalogue_connect: CatalogueStatusDto;
  catalogue_covers: CatalogueCoverDto[];
  catalogue_guide_answer: CatalogueGuideDto;
  catalogue_install: CatalogueInstalledDto;
  catalogue_installed: CatalogueInstalledChainDto[];
  catalogue_items: CatalogueItemsDto;
  catalogue_make_folder: CatalogueTargetDto;
  catalogue_media: CatalogueMediaDto;
  catalogue_open_maker: null;
  catalogue_refresh: CatalogueRefreshDto;
  catalogue_remove: CatalogueRemovedDto;
  catalogue_settings: CatalogueSettingsDto;
  catalogue_status: CatalogueStatusDto;
  catalogue_target: CatalogueTargetDto;
  catalogue_update: CatalogueUpdatedDto;
  chain_install_target: ChainInstallTargetDto;
  open_update_target: null;
  plugin_update_target: PluginUpdateTargetDto;
  reveal_plugin: null;
  serum_copy: SerumCopyReportDto;
  serum_copy_plan: SerumCopyPlanDto;
  serum_folders_status: SerumFoldersDto;
  set_catalogue_settings: CatalogueSettingsDto;
  set_chain_install_target: ChainInstallTargetDto;
  adoption_notice_take: AdoptionNoticeDto | null;
  bug_report: string;
  bug_report_mail: null;
  diagnostics_report: string;
  docs_open: null;
  doctor: DoctorDto;
  folder_access_probe: FolderAccessDto;
  full_disk_access_open: null;
  get_settings: SettingsDto;
  library_presence: boolean;
  library_stats: StatsDto;
  open_source_licenses: string;
  privacy_settings_open: null;
  reveal_log_folder: null;
  set_setting: null;
  shop_open: null;
  third_party_notices: string;
  update_check: UpdateCheckDto;
  update_install: UpdateInstallDto;
  update_status: UpdateStatusDto;
  zuvir_close: null;
  zuvir_open: ZuvirOpenDto;
  zuvir_open_settings: ZuvirOpenDto;
  zuvir_status: ZuvirStatusDto;
}
