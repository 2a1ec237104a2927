// Cache keys of every cached read. Each starts with a fixed text; a key that
// takes an id holds -1 while there is none.

import type { DownloadScopeDto, PlaylistKindDto, PresetQueryDto, ProjectFilterDto, RootKindDto } from "./dto";

const id = (v: number | null | undefined) => v ?? -1;

export interface SamplesKeyParams {
  limit: number;
  offset: number;
  includeHidden: boolean;
  missingOnly: boolean;
  minProjects: number;
  playlistId?: number | null;
  text?: string;
  sort?: string;
  dir?: string;
  shuffleSeed?: number | null;
  tags?: string[];
  tagMode?: string;
  scope?: string;
}

export type NoteTarget = { kind: "sample"; sampleId: number } | { kind: string; key: string };

export const queryKeys = {
  stats: ["stats"] as const,
  libraryPresence: ["libraryPresence"] as const,
  settings: ["settings"] as const,
  folderAccess: ["folderAccess"] as const,
  doctor: ["doctor"] as const,
  roots: (kind: RootKindDto | null = null) => ["roots", kind] as const,
  defaultFolders: ["defaultFolders"] as const,
  folderPreview: (path: string) => ["folderPreview", path] as const,
  facets: (playlistId: number | null = null) => ["facets", playlistId] as const,
  projects: (filter: ProjectFilterDto, sort: string, dir: string, limit: number, offset: number) =>
    ["projects", filter, sort, dir, limit, offset] as const,
  project: (projectId: number | null) => ["project", id(projectId)] as const,
  cloudStatus: (projectId: number | null) => ["cloudStatus", id(projectId)] as const,
  downloadPlan: (scope: DownloadScopeDto | null) => ["downloadPlan", scope ?? { kind: "all" }] as const,
  plugins: (includeHidden: boolean, playlistId: number | null = null) => ["plugins", includeHidden, playlistId] as const,
  pluginRow: (pluginId: number | null) => ["pluginRow", id(pluginId)] as const,
  pluginProjects: (pluginId: number | null) => ["pluginProjects", id(pluginId)] as const,
  presets: (query: PresetQueryDto, limit: number, offset: number) => ["presets", query, limit, offset] as const,
  presetFilterOptions: ["presetFilterOptions"] as const,
  presetRow: (presetId: number | null) => ["presetRow", id(presetId)] as const,
  presetProjects: (presetId: number | null) => ["presetProjects", id(presetId)] as const,
  presetSummary: ["presetSummary"] as const,
  serumFolders: ["serumFolders"] as const,
  serumCopyPlan: (count: string | null) => ["serumCopyPlan", count] as const,
  chainInstallTarget: ["chainInstallTarget"] as const,
  catalogueSettings: ["catalogueSettings"] as const,
  catalogueStatus: ["catalogueStatus"] as const,
  catalogueItems: ["catalogueItems"] as const,
  catalogueTarget: ["catalogueTarget"] as const,
  catalogueInstalled: ["catalogueInstalled"] as const,
  catalogueMedia: (itemId: string, what: string) => ["catalogueMedia", itemId, what] as const,
  catalogueCovers: (batch: string[]) => ["catalogueCovers", ...batch] as const,
  pluginUpdateTarget: (pluginId: number | null) => ["pluginUpdateTarget", id(pluginId)] as const,
  samples: (p: SamplesKeyParams) =>
    [
      "samples",
      p.limit,
      p.offset,
      p.includeHidden,
      p.missingOnly,
      p.minProjects,
      p.playlistId ?? null,
      p.text ?? "",
      p.sort ?? "usage",
      p.dir ?? "desc",
      p.shuffleSeed ?? null,
      p.tags ?? [],
      p.tagMode ?? "all",
      p.scope ?? "projects",
    ] as const,
  sampleUses: (sampleId: number | null) => ["sampleUses", id(sampleId)] as const,
  samplePreview: (sampleId: number | null) => ["samplePreview", id(sampleId)] as const,
  search: (text: string) => ["search", text] as const,
  liveApps: ["liveApps"] as const,
  background: ["background"] as const,
  analysisStatus: ["analysisStatus"] as const,
  sorterReviewQueue: ["sorterReviewQueue"] as const,
  sorterSummary: (variant = "") => ["sorterSummary", variant] as const,
  coverage: ["coverage"] as const,
  unanalysable: ["coverage", "unanalysable"] as const,
  includeRenders: ["includeRenders"] as const,
  playlists: (kind: PlaylistKindDto) => ["playlists", kind] as const,
  playlist: (playlistId: number | null) => ["playlist", id(playlistId)] as const,
  playlistMembership: (kind: PlaylistKindDto, entityIds: number[]) => ["playlistMembership", kind, entityIds] as const,
  playlistsRoot: ["playlistsRoot"] as const,
  playlistStats: (playlistId: number | null) => ["playlistStats", id(playlistId)] as const,
  autoPlaylists: ["autoPlaylists"] as const,
  autoPlaylistStale: (curationId: number | null) => ["autoPlaylistStale", id(curationId)] as const,
  autoPlaylistExclusions: (curationId: number | null) => ["autoPlaylistExclusions", id(curationId)] as const,
  sampleLabel: (sampleId: number | null) => ["sampleLabel", id(sampleId)] as const,
  sampleFamilies: ["sampleFamilies"] as const,
  tagVocabulary: ["tagVocabulary"] as const,
  thirdPartyNotices: ["thirdPartyNotices"] as const,
  openSourceLicenses: ["openSourceLicenses"] as const,
  appInfo: ["appInfo"] as const,
  helpLinks: ["helpLinks"] as const,
  collectionsLive: ["collectionsLive"] as const,
  updateStatus: ["updateStatus"] as const,
  note: (kind: string, key: string) => ["note", kind, key] as const,
  sampleNote: (sampleId: number) => ["note", "sample", "id", sampleId] as const,
  noteOf: (target: NoteTarget | null) =>
    target === null
      ? (["note", "project", ""] as const)
      : "sampleId" in target
        ? (["note", "sample", "id", target.sampleId] as const)
        : (["note", target.kind, target.key] as const),
  bounces: ["bounces"] as const,
  projectBounces: (projectId: number | null) => ["bounces", "project", id(projectId)] as const,
  bouncesUnlinked: (limit = 50) => ["bounces", "unlinked", limit] as const,
  bounceSuggestions: (projectId: number | null, limit = 50) => ["bounces", "suggestions", projectId ?? "all", limit] as const,
  bounceCandidates: (bounceId: number | null) => ["bounces", "candidates", id(bounceId)] as const,
  bounceMatchStatus: ["bounces", "match-status"] as const,
  bounceFolders: ["bounces", "folders"] as const,
  bounceWatchStatus: ["bounceWatchStatus"] as const,
  zuvirStatus: ["zuvir-status"] as const,
  crashNotice: ["crashNotice"] as const,
  launchPlace: ["launchPlace"] as const,
  bugReport: (text: string, diagnostics: boolean) => ["bugReport", text, diagnostics] as const,
};

/** First key texts that a library refresh leaves alone. */
export const STATUS_KEYS: ReadonlySet<string> = new Set([
  "doctor",
  "liveApps",
  "appInfo",
  "helpLinks",
  "collectionsLive",
  "thirdPartyNotices",
  "openSourceLicenses",
  "background",
  "analysisStatus",
  "bounceWatchStatus",
  "zuvir-status",
  "folderAccess",
  "folderPreview",
  "downloadPlan",
  "serumFolders",
  "serumCopyPlan",
  "catalogueMedia",
  "catalogueCovers",
]);
