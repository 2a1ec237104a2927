import type { QueryClient } from "@tanstack/react-query";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import { showError } from "../../core/errors";
import { queryKeys } from "../../core/queryKeys";

/**
 * Writes one core setting. Rows show the cached settings, so every write ends
 * in a read: a library refresh after a success when `refresh` (after any
 * outcome when "always"), else an invalidation of the settings.
 */
export async function writeSetting(qc: QueryClient, key: string, value: string, refresh: boolean | "always" = false): Promise<boolean> {
  try {
    await api.setSetting(key, value);
    if (refresh) await refreshLibraryViews(qc);
    else await qc.invalidateQueries({ queryKey: queryKeys.settings });
    return true;
  } catch (e) {
    showError(e);
    if (refresh === "always") await refreshLibraryViews(qc);
    else await qc.invalidateQueries({ queryKey: queryKeys.settings });
    return false;
  }
}

export const onOff = (on: boolean) => (on ? "on" : "off");
