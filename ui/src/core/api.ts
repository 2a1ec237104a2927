// The command client: one function per command of the core. Each names its
// command and builds the argument object from its parameters, with camelCase
// keys; an optional parameter is always sent, as null when not given.

import { invokeCommand as call } from "./invoke";
import { Channel, type LocalScheme } from "./shell";
import type {
  AnswerDto,
  BounceLinkViaDto,
  BounceMatchEvent,
  BounceMatchScopeDto,
  CatalogueGuideAnswerDto,
  CatalogueRefreshReasonDto,
  CatalogueSettingsInputDto,
  CrateDigFallbackDto,
  DocsPageDto,
  HelpLinkDto,
  DownloadFetchesDto,
  DownloadScopeDto,
  FetchProgressDto,
  PlaylistKindDto,
  PresetQueryDto,
  ProjectDownloadEvent,
  ProjectFilterDto,
  RootKindDto,
  SerumCopyOptionsDto,
  ScanEvent,
  UpdateAskDto,
  UpdateEventDto,
  ZuvirDockDto,
} from "./dto";

/** The largest integer a JSON number carries exactly: "every item". */
export const ALL_ITEMS = 9007199254740991;

export type MarkKind = "projects" | "plugins" | "samples" | "presets";
export type NoteKind = "project" | "sample" | "plugin" | "preset" | "chain";
export type HelpLink = HelpLinkDto;


export interface SamplesPageParams {
  limit: number;
  offset: number;
  includeHidden: boolean;
  missingOnly: boolean;
  minProjects: number;
  playlistId?: number | null;
  text?: string | null;
  sort?: string;
  dir?: string;
  shuffleSeed?: number | null;
  tags?: string[];
  tagMode?: string;
  scope?: string;
}

function channel<T>(handler: (message: T) => void): Channel<T> {
  return new Channel<T>(handler);
}

export const api = {
  // Application shell.
  crashNotice: () => call("crash_notice"),
  crashNoticeDismiss: () => call("crash_notice_dismiss"),
  moveToApplications: () => call("move_to_applications"),

  // Answered at once by the dispatcher.
  analyseNow: () => call("analyse_now"),
  analysisStop: () => call("analysis_stop"),
  appInfo: () => call("app_info"),
  helpLinks: () => call("help_links"),
  bounceMatchStop: () => call("bounce_match_stop"),
  cancelScan: () => call("cancel_scan"),
  collectionsLive: () => call("collections_live"),
  crateDigCinematicFallback: (reason: CrateDigFallbackDto) => call("crate_dig_cinematic_fallback", { reason }),
  launchPlace: () => call("launch_place"),
  projectDownloadCancel: () => call("project_download_cancel"),
  sampleFetchCancel: () => call("sample_fetch_cancel"),

  // The core's own preview player (the window on Linux plays through it); a
  // play is named by an id the page chooses, and commands for a play that is
  // no longer the core's current one change nothing.
  previewPlay: (play: number, scheme: LocalScheme, key: string, position: number) => call("preview_play", { play, scheme, key, position }),
  previewPause: (play: number) => call("preview_pause", { play }),
  previewResume: (play: number) => call("preview_resume", { play }),
  previewSeek: (play: number, position: number) => call("preview_seek", { play, position }),
  previewStop: () => call("preview_stop"),
  scanStatus: () => call("scan_status"),

  // Library, scans and folders.
  addRoot: (path: string, kind: RootKindDto | null = null) => call("add_root_cmd", { path, kind }),
  analysisStatus: () => call("analysis_status"),
  backgroundStatus: () => call("background_status"),
  cloudStatus: (projectId: number) => call("cloud_status", { projectId }),
  coverage: () => call("coverage"),
  unanalysableSamples: () => call("unanalysable_samples"),
  crateDig: (filter: ProjectFilterDto, recent: number[]) => call("crate_dig", { filter, recent }),
  curationsIncludeRenders: () => call("curations_include_renders_get"),
  setCurationsIncludeRenders: (on: boolean) => call("curations_include_renders_set", { on }),
  defaultFolders: () => call("default_folders"),
  facets: (playlistId: number | null = null) => call("facets_cmd", { playlistId }),
  folderPreview: (path: string) => call("folder_preview", { path }),
  listLiveApps: () => call("list_live_apps"),
  listRoots: (kind: RootKindDto | null = null) => call("list_roots_cmd", { kind }),
  noteGet: (kind: string, key: string) => call("note_get", { kind, key }),
  noteSet: (kind: string, key: string, body: string) => call("note_set", { kind, key, body }),
  openInLive: (setPath: string, appPath: string | null = null) => call("open_in_live", { setPath, appPath }),
  pluginProjects: (pluginId: number) => call("plugin_projects", { pluginId }),
  pluginRow: (pluginId: number) => call("plugin_row", { pluginId }),
  pluginsRanked: (limit: number, includeHidden: boolean, playlistId: number | null = null) =>
    call("plugins_ranked", { limit, includeHidden, playlistId }),
  presetFilterOptions: () => call("preset_filter_options"),
  presetProjects: (presetId: number) => call("preset_projects", { presetId }),
  presetRow: (presetId: number) => call("preset_row", { presetId }),
  presetSummary: () => call("preset_summary"),
  presetTagsSet: (presetId: number, tags: string[]) => call("preset_tags_set", { presetId, tags }),
  presetsPage: (query: PresetQueryDto, limit: number, offset: number) => call("presets_page", { query, limit, offset }),
  projectDetail: (id: number) => call("project_detail_cmd", { id }),
  projectDownloadPlan: (scope: DownloadScopeDto) => call("project_download_plan", { scope }),
  projectDownloadStart: (
    scope: DownloadScopeDto,
    fetches: DownloadFetchesDto | null,
    onEvent: (event: ProjectDownloadEvent) => void,
  ) => call("project_download_start", { scope, fetches, onEvent: channel(onEvent) }),
  projectsPage: (filter: ProjectFilterDto, sort: string, dir: string, limit: number, offset: number) =>
    call("projects_page", { filter, sort, dir, limit, offset }),
  removeRoot: (path: string) => call("remove_root_cmd", { path }),
  revealPath: (path: string) => call("reveal_path", { path }),
  revealPaths: (paths: string[]) => call("reveal_paths", { paths }),
  sampleFetch: (sampleId: number, onProgress: (p: FetchProgressDto) => void) =>
    call("sample_fetch", { sampleId, onProgress: channel(onProgress) }),
  sampleNoteGet: (sampleId: number) => call("sample_note_get", { sampleId }),
  sampleNoteSet: (sampleId: number, body: string) => call("sample_note_set", { sampleId, body }),
  samplePreview: (sampleId: number) => call("sample_preview", { sampleId }),
  sampleTagAdd: (sampleId: number, tag: string) => call("sample_tag_add", { sampleId, tag }),
  sampleTagRemove: (sampleId: number, tag: string) => call("sample_tag_remove", { sampleId, tag }),
  sampleTagSet: (sampleId: number, tags: string[]) => call("sample_tag_set", { sampleId, tags }),
  sampleUses: (sampleId: number) => call("sample_uses", { sampleId }),
  samplesPage: (p: SamplesPageParams) =>
    call("samples_page", {
      limit: p.limit,
      offset: p.offset,
      includeHidden: p.includeHidden,
      missingOnly: p.missingOnly,
      minProjects: p.minProjects,
      playlistId: p.playlistId ?? null,
      text: p.text ?? null,
      sort: p.sort ?? "usage",
      dir: p.dir ?? "desc",
      shuffleSeed: p.shuffleSeed ?? null,
      tags: p.tags ?? [],
      tagMode: p.tagMode ?? "all",
      scope: p.scope ?? "projects",
    }),
  search: (text: string, perGroup = 5) => call("search_cmd", { text, perGroup }),
  setDefaultFolderEnabled: (id: string, enabled: boolean) => call("set_default_folder_enabled", { id, enabled }),
  setFinished: (projectId: number, on: boolean) => call("set_finished", { projectId, on }),
  setHidden: (kind: MarkKind, id: number, on: boolean) => call("set_hidden", { kind, id, on }),
  setStar: (kind: MarkKind, id: number, on: boolean) => call("set_star", { kind, id, on }),
  sorterResetExamples: () => call("sorter_reset_examples"),
  sorterReviewQueue: () => call("sorter_review_queue"),
  sorterSummary: () => call("sorter_summary"),
  startScan: (roots: string[] | null, force: boolean, onEvent: (event: ScanEvent) => void) =>
    call("start_scan", { roots, force, onEvent: channel(onEvent) }),
  tagDelete: (slug: string) => call("tag_delete", { slug }),
  tagRename: (from: string, to: string) => call("tag_rename", { from, to }),
  tagVocabulary: () => call("tag_vocabulary"),

  // Bounces.
  bounceAnswerUndo: (token: number) => call("bounce_answer_undo", { token }),
  bounceFolderAdd: (path: string) => call("bounce_folder_add", { path }),
  bounceFolderRemove: (path: string) => call("bounce_folder_remove", { path }),
  bounceFolders: () => call("bounce_folders"),
  bounceForget: (bounceId: number) => call("bounce_forget", { bounceId }),
  bounceLink: (bounceId: number, projectId: number | null) => call("bounce_link", { bounceId, projectId }),
  bounceLinkCandidates: (bounceId: number) => call("bounce_link_candidates", { bounceId }),
  bounceLinkConfirm: (bounceId: number) => call("bounce_link_confirm", { bounceId }),
  bounceLinkFile: (projectId: number, path: string, via: BounceLinkViaDto) =>
    call("bounce_link_file", { projectId, path, via }),
  bounceMatchOfferSeen: () => call("bounce_match_offer_seen"),
  bounceMatchResetLearning: () => call("bounce_match_reset_learning"),
  bounceMatchStart: (scope: BounceMatchScopeDto, onEvent: (event: BounceMatchEvent) => void) =>
    call("bounce_match_start", { scope, onEvent: channel(onEvent) }),
  bounceMatchStatus: () => call("bounce_match_status"),
  bouncePreview: (bounceId: number) => call("bounce_preview", { bounceId }),
  bounceReveal: (bounceId: number) => call("bounce_reveal", { bounceId }),
  bounceSuggestionAnswer: (bounceId: number, projectId: number, answer: AnswerDto) =>
    call("bounce_suggestion_answer", { bounceId, projectId, answer }),
  bounceSuggestions: (projectId: number | null, offset = 0, limit = 50) =>
    call("bounce_suggestions", { projectId, offset, limit }),
  bounceUnlinkMatch: (bounceId: number) => call("bounce_unlink_match", { bounceId }),
  bounceWatchStatus: () => call("bounce_watch_status"),
  bouncesForProject: (projectId: number) => call("bounces_for_project", { projectId }),
  bouncesUnlinked: (offset = 0, limit = 50) => call("bounces_unlinked", { offset, limit }),

  // Playlists, Curations and sample labels.
  autoPlaylistExclude: (id: number, entityIds: number[]) => call("auto_playlist_exclude", { id, entityIds }),
  autoPlaylistExclusions: (id: number) => call("auto_playlist_exclusions", { id }),
  autoPlaylistRefresh: (id: number) => call("auto_playlist_refresh", { id }),
  autoPlaylistRemoveStale: (id: number) => call("auto_playlist_remove_stale", { id }),
  autoPlaylistSetRule: (id: number, limit: number | null, days: number | null) =>
    call("auto_playlist_set_rule", { id, limit, days }),
  autoPlaylistStaleCopies: (id: number) => call("auto_playlist_stale_copies", { id }),
  autoPlaylistUnexclude: (id: number, entityKeys: string[]) => call("auto_playlist_unexclude", { id, entityKeys }),
  autoPlaylists: () => call("auto_playlists_list"),
  playlistAdd: (id: number, entityIds: number[]) => call("playlist_add", { id, entityIds }),
  playlistCreate: (kind: PlaylistKindDto, name: string) => call("playlist_create", { kind, name }),
  playlistDelete: (id: number, deleteFolder: boolean) => call("playlist_delete", { id, deleteFolder }),
  playlistItems: (id: number, limit = ALL_ITEMS, offset = 0) => call("playlist_items", { id, limit, offset }),
  playlistMembership: (kind: PlaylistKindDto, entityIds: number[]) => call("playlist_membership", { kind, entityIds }),
  playlistRemove: (id: number, entityIds: number[]) => call("playlist_remove", { id, entityIds }),
  playlistRename: (id: number, name: string) => call("playlist_rename", { id, name }),
  playlistReveal: (id: number) => call("playlist_reveal", { id }),
  playlistStats: (id: number) => call("playlist_stats", { id }),
  playlistSync: (id: number) => call("playlist_sync", { id }),
  playlists: (kind: PlaylistKindDto) => call("playlists_list", { kind }),
  playlistsRoot: () => call("playlists_root"),
  playlistsRootReveal: () => call("playlists_root_reveal"),
  sampleFamilies: () => call("sample_families"),
  sampleLabel: (sampleId: number) => call("sample_label", { sampleId }),
  sampleLabelClear: (sampleId: number) => call("sample_label_clear", { sampleId }),
  sampleLabelSet: (sampleId: number, family: string | null, typeSlug: string | null) =>
    call("sample_label_set", { sampleId, family, typeSlug }),

  // Catalogue, chains, Serum and plug-in pages.
  catalogueAutoUpdate: () => call("catalogue_auto_update"),
  catalogueConnect: (on: boolean) => call("catalogue_connect", { on }),
  catalogueCovers: (itemIds: string[]) => call("catalogue_covers", { itemIds }),
  catalogueGuideAnswer: (answer: CatalogueGuideAnswerDto) => call("catalogue_guide_answer", { answer }),
  catalogueInstall: (itemId: string, download: boolean) => call("catalogue_install", { itemId, download }),
  catalogueInstalled: () => call("catalogue_installed"),
  catalogueItems: () => call("catalogue_items"),
  catalogueMakeFolder: () => call("catalogue_make_folder"),
  catalogueMedia: (itemId: string, what: string) => call("catalogue_media", { itemId, what }),
  catalogueBanner: () => call("catalogue_media", { itemId: "", what: "banner" }),
  catalogueCategoryCover: (itemId: string) => call("catalogue_media", { itemId, what: "category-cover" }),
  catalogueOpenMaker: (itemId: string, key: string) => call("catalogue_open_maker", { itemId, key }),
  catalogueRefresh: (reason: CatalogueRefreshReasonDto) => call("catalogue_refresh", { reason }),
  catalogueRemove: (itemId: string) => call("catalogue_remove", { itemId }),
  catalogueSettings: () => call("catalogue_settings"),
  catalogueStatus: () => call("catalogue_status"),
  catalogueTarget: () => call("catalogue_target"),
  catalogueUpdate: (itemId: string) => call("catalogue_update", { itemId }),
  chainInstallTarget: () => call("chain_install_target"),
  openUpdateTarget: (pluginId: number) => call("open_update_target", { pluginId }),
  pluginUpdateTarget: (pluginId: number) => call("plugin_update_target", { pluginId }),
  revealPlugin: (pluginId: number) => call("reveal_plugin", { pluginId }),
  serumCopy: (options: SerumCopyOptionsDto) => call("serum_copy", { options }),
  serumCopyPlan: (count: string | null) => call("serum_copy_plan", { count }),
  serumFoldersStatus: () => call("serum_folders_status"),
  setCatalogueSettings: (settings: CatalogueSettingsInputDto) => call("set_catalogue_settings", { settings }),
  setChainInstallTarget: (root: string, subfolder: string | null) => call("set_chain_install_target", { root, subfolder }),

  // Settings, support, updates and the wheel.
  adoptionNoticeTake: () => call("adoption_notice_take"),
  bugReport: (description: string, includeDiagnostics: boolean) => call("bug_report", { description, includeDiagnostics }),
  bugReportMail: (description: string, includeDiagnostics: boolean) =>
    call("bug_report_mail", { description, includeDiagnostics }),
  diagnosticsReport: () => call("diagnostics_report"),
  docsOpen: (page: DocsPageDto) => call("docs_open", { page }),
  doctor: () => call("doctor"),
  folderAccessProbe: () => call("folder_access_probe"),
  fullDiskAccessOpen: () => call("full_disk_access_open"),
  getSettings: () => call("get_settings"),
  libraryPresence: () => call("library_presence"),
  libraryStats: () => call("library_stats"),
  openSourceLicenses: () => call("open_source_licenses"),
  privacySettingsOpen: () => call("privacy_settings_open"),
  revealLogFolder: () => call("reveal_log_folder"),
  setSetting: (key: string, value: string) => call("set_setting", { key, value }),
  shopOpen: (link: HelpLink) => call("shop_open", { link }),
  thirdPartyNotices: () => call("third_party_notices"),
  updateCheck: (ask: UpdateAskDto) => call("update_check", { ask }),
  updateInstall: (onEvent: (event: UpdateEventDto) => void) => call("update_install", { onEvent: channel(onEvent) }),
  updateStatus: () => call("update_status"),
  zuvirClose: () => call("zuvir_close"),
  zuvirOpen: (dock: ZuvirDockDto) => call("zuvir_open", { dock }),
  zuvirOpenSettings: () => call("zuvir_open_settings"),
  zuvirStatus: () => call("zuvir_status"),
};

export type Api = typeof api;
