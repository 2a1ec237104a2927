// The samples page's state over its lifetime: the filters it starts from, the
// sound it stops, the rows it pages in and the fade of a new shuffle.

import { useCallback, useEffect, useRef } from "react";
import { currentKey, stopPlayback } from "../../audio/AudioPlayer";
import { api, type SamplesPageParams } from "../../core/api";
import type { RankedSampleDto, SamplePageDto, TagVocabEntryDto } from "../../core/dto";
import { queryKeys } from "../../core/queryKeys";
import { useDebounced } from "../../core/useDebounced";
import { nearEnd, usePagedRows } from "../../components/list/paging";
import { readDuration, readEasing } from "../../theme/tokens";
import { useUiStore } from "../../state/ui";
import { effectiveSampleFilters, useSamplesTableStore } from "./store";

const TEXT_DELAY_MS = 150;

// The playlist (or none) the page showed last: another one starts with wide filters.
let lastSamplePlaylist: number | null | undefined;
// The library's own filter text, put aside while a playlist is shown and given back after.
let libraryText = "";

// A row reached by a list key plays at once, as a click's does. A key that
// had to wait for the page (keys come faster than the page plays them) plays
// its row in a task of its own after the key's: the keys waiting behind it
// are handled first, so only the last of them plays, and no key is held up
// behind the sounds of the rows it passed.
const KEY_WAITED_MS = 30;
let keyedRow: RankedSampleDto | null = null;
let keyedDue: (() => void) | null = null;
export function auditionByKey(r: RankedSampleDto, waited: number, audition: (r: RankedSampleDto) => void): void {
  if (waited < KEY_WAITED_MS && !keyedDue) return audition(r);
  keyedRow = r;
  if (keyedDue) return;
  const due = () => {
    keyedDue = null;
    const row = keyedRow;
    keyedRow = null;
    // Only while that row is still the selected one: a click since has played its own.
    if (row && useUiStore.getState().selectedSampleId === row.sample_id) audition(row);
    silenceUnselected();
  };
  keyedDue = due;
  setTimeout(due, 0);
}

/** Stops a sample that plays while another one is selected. */
function silenceUnselected(): void {
  const selected = useUiStore.getState().selectedSampleId;
  const k = currentKey();
  if (selected !== null && k?.kind === "sample" && k.id !== selected) stopPlayback();
}

/** What the page does as it is entered, as the vocabulary loads, as the selection moves and as it is left. */
export function useSamplesPageLife(playlistId: number | null, vocab: TagVocabEntryDto[] | undefined) {
  // Entering for another playlist (or leaving one) starts from wide filters.
  useEffect(() => {
    const s = useSamplesTableStore.getState();
    if (lastSamplePlaylist === null && playlistId !== null) libraryText = s.text;
    if (lastSamplePlaylist !== undefined && lastSamplePlaylist !== playlistId)
      s.set({ missingOnly: false, minProjects: 1, tags: [], text: playlistId === null ? libraryText : "" });
    else if (lastSamplePlaylist === undefined && playlistId !== null && s.text !== "") {
      // Opened straight into a playlist: the library's text waits for the library.
      libraryText = s.text;
      s.set({ text: "" });
    }
    lastSamplePlaylist = playlistId;
  }, [playlistId]);

  // Tags that left the vocabulary leave the filter, once it has loaded.
  useEffect(() => {
    if (!vocab) return;
    const s = useSamplesTableStore.getState();
    const known = new Set(vocab.map((t) => t.slug));
    if (s.tags.some((t) => !known.has(t))) s.rewriteSavedTags(s.tags.filter((t) => known.has(t)));
  }, [vocab]);

  // Leaving the page stops the sound.
  useEffect(() => () => stopPlayback(), []);
  // A newly selected sample silences another one that plays. Asked once the
  // event that selected it is over, so a key or click that plays the row it
  // selects has done so by then, and nothing is stopped only to start again.
  useEffect(
    () =>
      useUiStore.subscribe((s, before) => {
        if (s.selectedSampleId === before.selectedSampleId || s.selectedSampleId === null) return;
        queueMicrotask(() => {
          // A row reached by a key settles the sound itself, once it is due.
          if (keyedDue && keyedRow?.sample_id === useUiStore.getState().selectedSampleId) return;
          silenceUnselected();
        });
      }),
    [],
  );
}

type TableState = ReturnType<typeof useSamplesTableStore.getState>;

/** The filters in force, the scope shown, and the rows of that query, paged in as the view nears the end. */
export function useSampleRows(st: TableState, playlistId: number | null, hasSampleFolders: boolean) {
  const inPlaylist = playlistId !== null;
  const f = effectiveSampleFilters(st);
  const scope = !inPlaylist && hasSampleFolders ? f.scope : "projects";
  const shuffling = !inPlaylist && st.sort === "shuffle";
  const text = useDebounced(st.text, TEXT_DELAY_MS);
  const params: SamplesPageParams = {
    limit: 0,
    offset: 0,
    includeHidden: st.showHidden,
    missingOnly: f.missingOnly,
    minProjects: scope === "projects" ? f.minProjects : 1,
    playlistId,
    text: text.trim() === "" ? null : text.trim(),
    sort: inPlaylist && st.sort === "shuffle" ? "usage" : st.sort,
    dir: inPlaylist && st.sort === "shuffle" ? "desc" : st.dir,
    shuffleSeed: shuffling ? st.shuffleSeed : null,
    tags: f.tags,
    tagMode: st.tagMode,
    scope,
  };
  const data = usePagedRows<RankedSampleDto, SamplePageDto>(
    JSON.stringify(params),
    (limit, offset) => queryKeys.samples({ ...params, limit, offset } as Parameters<typeof queryKeys.samples>[0]),
    (limit, offset) => api.samplesPage({ ...params, limit, offset }),
  );
  const { more, rows, total } = data;
  const onLastIndex = useCallback((i: number) => nearEnd(i, rows.length, total) && more(), [rows.length, total, more]);
  return { f, scope, shuffling, data, onLastIndex };
}

/** A new shuffle fades the table in; answers the table's ref. */
export function useShuffleFade(shuffleSeed: number | null, reduced: boolean) {
  const tableRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (shuffleSeed === null || reduced) return;
    tableRef.current?.animate?.([{ opacity: 0.45 }, { opacity: 1 }], { duration: readDuration("--dur-state", 150) * 1000, easing: `cubic-bezier(${readEasing("--ease-state", [0.2, 0, 0, 1]).join(",")})` });
  }, [shuffleSeed, reduced]);
  return tableRef;
}
