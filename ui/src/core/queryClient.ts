import { QueryClient } from "@tanstack/react-query";

export function makeQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { staleTime: 5000, retry: 1 } } });
}

/** The one query cache of the interface, made once before the first screen. */
export const queryClient = makeQueryClient();
