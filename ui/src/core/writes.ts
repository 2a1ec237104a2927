// Writes: each is a mutation whose function is the api function, followed by
// the refresh its command needs.

import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { api, type Api } from "./api";
import { refreshBounceViews, refreshLibraryViews, refreshTagViews } from "./cache";
import type { BounceFolderAddedDto, DefaultFolderDto } from "./dto";
import { queryKeys } from "./queryKeys";

type Fn = keyof Api;
type After = (qc: QueryClient, reply: unknown, args: unknown[]) => Promise<unknown> | void;

const library: After = (qc) => refreshLibraryViews(qc);
const bounces: After = (qc) => refreshBounceViews(qc);
const tags: After = (qc) => refreshTagViews(qc);

/** What follows a successful call. */
export const AFTER_SUCCESS: Partial<Record<Fn, After>> = {
  setDefaultFolderEnabled: (qc, reply, args) => {
    const list = reply as DefaultFolderDto[];
    qc.setQueryData(queryKeys.defaultFolders, list);
    if (list.find((f) => f.id === args[0])?.kind === "plugins") return qc.invalidateQueries({ queryKey: queryKeys.doctor });
  },
  sorterResetExamples: (qc, reply) => void qc.setQueriesData({ queryKey: ["sorterSummary"] }, reply),
  setCurationsIncludeRenders: library,
  setFinished: library,
  playlistCreate: library,
  playlistRename: library,
  playlistDelete: library,
  playlistAdd: library,
  playlistRemove: library,
  playlistSync: library,
  autoPlaylistRefresh: library,
  autoPlaylistSetRule: library,
  autoPlaylistExclude: library,
  autoPlaylistUnexclude: library,
  autoPlaylistRemoveStale: library,
  sampleLabelSet: library,
  sampleLabelClear: library,
  analyseNow: (qc) => qc.invalidateQueries({ queryKey: queryKeys.analysisStatus }),
  analysisStop: (qc) => qc.invalidateQueries({ queryKey: queryKeys.analysisStatus }),
  bounceLink: bounces,
  bounceLinkFile: bounces,
  bounceForget: bounces,
  bounceFolderAdd: (qc, reply) => {
    qc.setQueryData(queryKeys.bounceFolders, (reply as BounceFolderAddedDto).folders);
    return qc.invalidateQueries({ queryKey: queryKeys.bounceMatchStatus });
  },
  bounceFolderRemove: (qc, reply) => void qc.setQueryData(queryKeys.bounceFolders, reply),
  sampleTagAdd: tags,
  sampleTagRemove: tags,
  tagRename: tags,
  tagDelete: tags,
  presetTagsSet: (qc, _r, args) =>
    Promise.all([
      qc.invalidateQueries({ queryKey: ["presets"] }),
      qc.invalidateQueries({ queryKey: queryKeys.presetRow(args[0] as number) }),
      qc.invalidateQueries({ queryKey: queryKeys.presetFilterOptions }),
    ]),
};

/** What follows any end of the call, success or failure. */
export const AFTER_ALWAYS: Partial<Record<Fn, After>> = {
  bounceSuggestionAnswer: bounces,
  bounceAnswerUndo: bounces,
  bounceUnlinkMatch: bounces,
  bounceLinkConfirm: bounces,
  bounceMatchResetLearning: bounces,
  serumCopy: (qc) =>
    Promise.all([
      qc.invalidateQueries({ queryKey: ["presets"] }),
      qc.invalidateQueries({ queryKey: ["presetRow"] }),
      qc.invalidateQueries({ queryKey: queryKeys.serumFolders }),
      qc.invalidateQueries({ queryKey: ["serumCopyPlan"] }),
    ]),
};

/** Calls a write and runs its follow-up. */
export async function runWrite<F extends Fn>(qc: QueryClient, fn: F, ...args: Parameters<Api[F]>): Promise<Awaited<ReturnType<Api[F]>>> {
  const call = api[fn] as (...a: unknown[]) => Promise<Awaited<ReturnType<Api[F]>>>;
  try {
    const reply = await call(...args);
    await AFTER_SUCCESS[fn]?.(qc, reply, args);
    return reply;
  } finally {
    await AFTER_ALWAYS[fn]?.(qc, undefined, args);
  }
}

/** A mutation hook for one write of the table. */
export function useWrite<F extends Fn>(fn: F) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (args: Parameters<Api[F]>) => runWrite(qc, fn, ...args),
  });
}
