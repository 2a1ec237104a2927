// Pages of one list query, loaded as parallel queries: the page count starts
// again at 1 whenever the query changes, and grows as the view nears the end.

import { keepPreviousData, useQueries, type QueryKey } from "@tanstack/react-query";
import { useCallback, useMemo, useState } from "react";

export const LIST_PAGE = 200;

export function usePagedRows<R, D extends { rows: R[]; total: number }>(tie: string, keyOf: (limit: number, offset: number) => QueryKey, fetchOf: (limit: number, offset: number) => Promise<D>) {
  const [pages, setPages] = useState({ tie, count: 1 });
  const count = pages.tie === tie ? pages.count : 1;
  const results = useQueries({
    queries: Array.from({ length: count }, (_, i) => ({
      queryKey: keyOf(LIST_PAGE, i * LIST_PAGE),
      queryFn: () => fetchOf(LIST_PAGE, i * LIST_PAGE),
      placeholderData: keepPreviousData,
    })),
  });
  const data = results.map((r) => r.data as D | undefined);
  const rows = useMemo(() => results.flatMap((r) => (r.data as D | undefined)?.rows ?? []), [results]);
  const first = results[0];
  const total = data[0]?.total ?? 0;
  const waiting = results.some((r) => r.data === undefined && r.isFetching);
  const more = useCallback(() => {
    if (waiting || rows.length >= total) return;
    setPages((p) => ({ tie, count: (p.tie === tie ? p.count : 1) + 1 }));
  }, [waiting, rows.length, total, tie]);
  return {
    rows,
    total,
    first: data[0],
    answered: first?.data !== undefined && !first.isPlaceholderData,
    loading: first?.data === undefined && (first?.isFetching ?? true),
    error: first && first.data === undefined ? first.error : null,
    more,
  };
}

/** Whether the last shown row is close enough to the end of the loaded rows to ask for the next page. */
export const nearEnd = (lastIndex: number, loaded: number, total: number, within = 40) => loaded < total && lastIndex >= loaded - within;

