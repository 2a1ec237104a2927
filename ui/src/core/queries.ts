// The cached reads of the interface: each is a query under its key whose
// function is the command's api function, with the options its row needs.
// The frame's own polls live in hooks.ts.

import { keepPreviousData, useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { api, ALL_ITEMS, type SamplesPageParams } from "./api";
import type { CatalogueMediaDto, DownloadScopeDto, PlaylistKindDto, PresetQueryDto, ProjectFilterDto, RootKindDto } from "./dto";
import { queryKeys, type NoteTarget } from "./queryKeys";

const NEVER_STALE = { staleTime: Infinity } as const;
const has = (id: number | null | undefined): id is number => id !== null && id !== undefined;

export const useLibraryPresence = (enabled = true) => useQuery({ queryKey: queryKeys.libraryPresence, queryFn: api.libraryPresence, enabled });
export const useSettings = () => useQuery({ queryKey: queryKeys.settings, queryFn: api.getSettings });
export const useFolderAccess = (enabled = true) =>
  useQuery({ queryKey: queryKeys.folderAccess, queryFn: api.folderAccessProbe, refetchInterval: 2000, enabled });
export const useDoctor = () => useQuery({ queryKey: queryKeys.doctor, queryFn: api.doctor });
export const useRootsOf = (kind: RootKindDto | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.roots(kind), queryFn: () => api.listRoots(kind), enabled });
export const useDefaultFolders = () => useQuery({ queryKey: queryKeys.defaultFolders, queryFn: api.defaultFolders });
/** A refused preview (a system folder) is refused again: it is not retried. */
export const folderPreviewQuery = (path: string) =>
  ({ queryKey: queryKeys.folderPreview(path), queryFn: () => api.folderPreview(path), ...NEVER_STALE, retry: false }) as const;
export const useFolderPreview = (path: string) => useQuery(folderPreviewQuery(path));
export const useFacets = (playlistId: number | null = null) =>
  useQuery({ queryKey: queryKeys.facets(playlistId), queryFn: () => api.facets(playlistId) });
export const useProjects = (filter: ProjectFilterDto, sort: string, dir: string, limit: number, offset: number) =>
  useQuery({
    queryKey: queryKeys.projects(filter, sort, dir, limit, offset),
    queryFn: () => api.projectsPage(filter, sort, dir, limit, offset),
    placeholderData: keepPreviousData,
  });
export const useProject = (id: number | null) =>
  useQuery({ queryKey: queryKeys.project(id), queryFn: () => api.projectDetail(id!), enabled: has(id) });
export const useCloudStatus = (id: number | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.cloudStatus(id), queryFn: () => api.cloudStatus(id!), enabled: enabled && has(id) });
export const useDownloadPlan = (scope: DownloadScopeDto | null, enabled: boolean) =>
  useQuery({ queryKey: queryKeys.downloadPlan(scope), queryFn: () => api.projectDownloadPlan(scope!), staleTime: 0, enabled: enabled && scope !== null });
export const usePlugins = (includeHidden: boolean, playlistId: number | null = null) =>
  useQuery({ queryKey: queryKeys.plugins(includeHidden, playlistId), queryFn: () => api.pluginsRanked(600, includeHidden, playlistId) });
export const usePluginRow = (id: number | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.pluginRow(id), queryFn: () => api.pluginRow(id!), enabled: enabled && has(id) });
export const usePluginProjects = (id: number | null) =>
  useQuery({ queryKey: queryKeys.pluginProjects(id), queryFn: () => api.pluginProjects(id!), enabled: has(id) });
export const usePresets = (query: PresetQueryDto, limit: number, offset: number) =>
  useQuery({ queryKey: queryKeys.presets(query, limit, offset), queryFn: () => api.presetsPage(query, limit, offset), placeholderData: keepPreviousData });
export const usePresetFilterOptions = (enabled = true) =>
  useQuery({ queryKey: queryKeys.presetFilterOptions, queryFn: api.presetFilterOptions, enabled });
export const usePresetRow = (id: number | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.presetRow(id), queryFn: () => api.presetRow(id!), enabled: enabled && has(id) });
export const usePresetProjects = (id: number | null) =>
  useQuery({ queryKey: queryKeys.presetProjects(id), queryFn: () => api.presetProjects(id!), enabled: has(id) });
export const usePresetSummary = () => useQuery({ queryKey: queryKeys.presetSummary, queryFn: api.presetSummary });
export const useSerumFolders = (enabled = true) => useQuery({ queryKey: queryKeys.serumFolders, queryFn: api.serumFoldersStatus, enabled });
export const useSerumCopyPlan = (count: string | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.serumCopyPlan(count), queryFn: () => api.serumCopyPlan(count), staleTime: 0, gcTime: 0, enabled });
export const useChainInstallTarget = (enabled = true) =>
  useQuery({ queryKey: queryKeys.chainInstallTarget, queryFn: api.chainInstallTarget, enabled });
export const useCatalogueSettings = (enabled = true) => useQuery({ queryKey: queryKeys.catalogueSettings, queryFn: api.catalogueSettings, enabled });
export const useCatalogueStatus = (enabled = true) => useQuery({ queryKey: queryKeys.catalogueStatus, queryFn: api.catalogueStatus, enabled });
export const useCatalogueItems = (enabled = true) => useQuery({ queryKey: queryKeys.catalogueItems, queryFn: api.catalogueItems, enabled });
export const useCatalogueTarget = (enabled = true) => useQuery({ queryKey: queryKeys.catalogueTarget, queryFn: api.catalogueTarget, enabled });
export const useCatalogueInstalled = (enabled = true) => useQuery({ queryKey: queryKeys.catalogueInstalled, queryFn: api.catalogueInstalled, enabled });
export const useCatalogueMedia = (itemId: string, what: string, enabled = true) =>
  useQuery({ queryKey: queryKeys.catalogueMedia(itemId, what), queryFn: () => api.catalogueMedia(itemId, what), ...NEVER_STALE, retry: false, enabled });
export const useCatalogueCategoryCover = (itemId: string, enabled = true) =>
  useQuery({
    queryKey: queryKeys.catalogueMedia(itemId, "category-cover"),
    queryFn: () => api.catalogueCategoryCover(itemId),
    ...NEVER_STALE,
    retry: false,
    enabled,
  });

export const COVER_BATCH = 24;

/** Cuts the wanted ids into batches of 24, in their order. */
export function coverBatches(ids: readonly string[]): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < ids.length; i += COVER_BATCH) out.push(ids.slice(i, i + COVER_BATCH));
  return out;
}

/** Covers in batches; each batch's answer also fills the single-item cover cache. */
export function useCatalogueCovers(itemIds: readonly string[]) {
  const qc = useQueryClient();
  return useQueries({
    queries: coverBatches(itemIds).map((batch) => ({
      queryKey: queryKeys.catalogueCovers(batch),
      queryFn: async () => {
        const reply = await api.catalogueCovers(batch);
        for (const entry of reply as Array<{ item_id: string; file: string | null }>) {
          if (entry.file) qc.setQueryData(queryKeys.catalogueMedia(entry.item_id, "cover"), { file: entry.file } as Partial<CatalogueMediaDto>);
        }
        return reply;
      },
      ...NEVER_STALE,
      retry: false,
    })),
  });
}

export const usePluginUpdateTarget = (id: number | null) =>
  useQuery({ queryKey: queryKeys.pluginUpdateTarget(id), queryFn: () => api.pluginUpdateTarget(id!), ...NEVER_STALE, enabled: has(id) });
export const useSamples = (p: SamplesPageParams) =>
  useQuery({ queryKey: queryKeys.samples(p as Parameters<typeof queryKeys.samples>[0]), queryFn: () => api.samplesPage(p), placeholderData: keepPreviousData });
export const useSampleUses = (id: number | null) =>
  useQuery({ queryKey: queryKeys.sampleUses(id), queryFn: () => api.sampleUses(id!), enabled: has(id) });
export const useSamplePreview = (id: number | null) =>
  useQuery({ queryKey: queryKeys.samplePreview(id), queryFn: () => api.samplePreview(id!), enabled: has(id) });
export const useSearch = (text: string) =>
  useQuery({
    queryKey: queryKeys.search(text),
    queryFn: () => api.search(text, 5),
    enabled: text.trim() !== "",
    placeholderData: keepPreviousData,
  });
export const useLiveApps = () => useQuery({ queryKey: queryKeys.liveApps, queryFn: api.listLiveApps, staleTime: 60000 });

/** Whether the sorter can run here (asked without polling). */
export function useSorterOn() {
  const q = useQuery({ queryKey: queryKeys.analysisStatus, queryFn: api.analysisStatus });
  return q.data?.sorter.state === "on";
}

export function useCoverage() {
  const qc = useQueryClient();
  return useQuery({
    queryKey: queryKeys.coverage,
    queryFn: api.coverage,
    refetchInterval: () => {
      const s = qc.getQueryData<{ running: boolean; pending: boolean }>(queryKeys.analysisStatus);
      return s && (s.running || s.pending) ? 5000 : false;
    },
  });
}

/** The sounds that could not be analysed, asked for only while they are shown. */
export const useUnanalysable = (enabled: boolean) =>
  useQuery({ queryKey: queryKeys.unanalysable, queryFn: api.unanalysableSamples, enabled, refetchOnMount: "always" });

export const useSorterSummary = (variant = "", enabled = true) =>
  useQuery({ queryKey: queryKeys.sorterSummary(variant), queryFn: api.sorterSummary, placeholderData: keepPreviousData, enabled });
export const useSorterReviewQueue = () =>
  useQuery({ queryKey: queryKeys.sorterReviewQueue, queryFn: api.sorterReviewQueue, retry: false, refetchOnMount: "always" });
export const useIncludeRenders = () => useQuery({ queryKey: queryKeys.includeRenders, queryFn: api.curationsIncludeRenders });
export const usePlaylists = (kind: PlaylistKindDto) => useQuery({ queryKey: queryKeys.playlists(kind), queryFn: () => api.playlists(kind) });
export const usePlaylist = (id: number | null) =>
  useQuery({ queryKey: queryKeys.playlist(id), queryFn: () => api.playlistItems(id!, ALL_ITEMS, 0), enabled: has(id), retry: 1 });
export const usePlaylistMembership = (kind: PlaylistKindDto, entityIds: number[], enabled: boolean) =>
  useQuery({
    queryKey: queryKeys.playlistMembership(kind, entityIds),
    queryFn: () => api.playlistMembership(kind, entityIds),
    enabled: enabled && entityIds.length > 0,
  });
export const usePlaylistsRoot = () => useQuery({ queryKey: queryKeys.playlistsRoot, queryFn: api.playlistsRoot });
export const usePlaylistStats = (id: number | null) =>
  useQuery({ queryKey: queryKeys.playlistStats(id), queryFn: () => api.playlistStats(id!), enabled: has(id) });
export const useAutoPlaylists = () => useQuery({ queryKey: queryKeys.autoPlaylists, queryFn: api.autoPlaylists });
export const useAutoPlaylistStale = (id: number | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.autoPlaylistStale(id), queryFn: () => api.autoPlaylistStaleCopies(id!), enabled: enabled && has(id) });
export const useAutoPlaylistExclusions = (id: number | null, enabled = true) =>
  useQuery({ queryKey: queryKeys.autoPlaylistExclusions(id), queryFn: () => api.autoPlaylistExclusions(id!), enabled: enabled && has(id) });
export const useSampleLabel = (id: number | null) =>
  useQuery({ queryKey: queryKeys.sampleLabel(id), queryFn: () => api.sampleLabel(id!), enabled: has(id) });
export const useSampleFamilies = () => useQuery({ queryKey: queryKeys.sampleFamilies, queryFn: api.sampleFamilies, ...NEVER_STALE });
export const useTagVocabulary = (enabled = true) => useQuery({ queryKey: queryKeys.tagVocabulary, queryFn: api.tagVocabulary, enabled });
export const useThirdPartyNotices = (enabled = true) =>
  useQuery({ queryKey: queryKeys.thirdPartyNotices, queryFn: api.thirdPartyNotices, ...NEVER_STALE, enabled });
export const useOpenSourceLicenses = (enabled = true) =>
  useQuery({ queryKey: queryKeys.openSourceLicenses, queryFn: api.openSourceLicenses, ...NEVER_STALE, enabled });
export const useHelpLinks = () => useQuery({ queryKey: queryKeys.helpLinks, queryFn: api.helpLinks, ...NEVER_STALE });
export const useCollectionsLive = () => useQuery({ queryKey: queryKeys.collectionsLive, queryFn: api.collectionsLive, ...NEVER_STALE });
export const useUpdateStatus = () => useQuery({ queryKey: queryKeys.updateStatus, queryFn: api.updateStatus });

export function useNote(target: NoteTarget | null) {
  return useQuery({
    queryKey: queryKeys.noteOf(target),
    queryFn: () => (target && "sampleId" in target ? api.sampleNoteGet(target.sampleId) : api.noteGet(target!.kind, (target as { key: string }).key)),
    enabled: target !== null,
  });
}

export const useProjectBounces = (id: number | null) =>
  useQuery({ queryKey: queryKeys.projectBounces(id), queryFn: () => api.bouncesForProject(id!), enabled: has(id) });
export const useBouncesUnlinked = (limit = 50) =>
  useQuery({ queryKey: queryKeys.bouncesUnlinked(limit), queryFn: () => api.bouncesUnlinked(0, limit) });
export const useBounceSuggestions = (projectId: number | null, limit = 50) =>
  useQuery({ queryKey: queryKeys.bounceSuggestions(projectId, limit), queryFn: () => api.bounceSuggestions(projectId, 0, limit) });
export const useBounceCandidates = (bounceId: number | null) =>
  useQuery({ queryKey: queryKeys.bounceCandidates(bounceId), queryFn: () => api.bounceLinkCandidates(bounceId!), enabled: has(bounceId) });

/** Polled every second while a pass runs, else every five. */
export const bounceMatchInterval = (running: boolean | undefined) => (running ? 1000 : 5000);
export const useBounceMatchStatus = () =>
  useQuery({
    queryKey: queryKeys.bounceMatchStatus,
    queryFn: api.bounceMatchStatus,
    refetchInterval: (q) => bounceMatchInterval(q.state.data?.running),
  });
export const useBounceFolders = () => useQuery({ queryKey: queryKeys.bounceFolders, queryFn: api.bounceFolders });
export const useZuvirStatus = () => useQuery({ queryKey: queryKeys.zuvirStatus, queryFn: api.zuvirStatus, staleTime: 30000 });
