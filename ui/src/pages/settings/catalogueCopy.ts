// The Collections panels' working copy of the catalogue settings. Every save
// sends the whole record. Saves go one at a time: the core writes a record
// key by key, so two overlapping saves could finish in either order and an
// older record could undo a newer change. A change made while a save runs
// waits, and the newest shown record goes once the running save has settled.

import { create } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import { useQueryClient } from "@tanstack/react-query";
import { api } from "../../core/api";
import type { CatalogueSettingsDto, CatalogueSettingsInputDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useCatalogueSettings } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";

export type CatalogueInput = Required<CatalogueSettingsInputDto>;

export function inputOf(s: CatalogueSettingsDto): CatalogueInput {
  return {
    install_to: s.install_to,
    folder: s.folder,
    sort_by_category: s.sort_by_category,
    downloads_folder: s.downloads_folder,
    connect: s.connect,
    on_install: s.on_install,
    reveal_after_download: s.reveal_after_download,
    auto_update: s.auto_update,
  };
}

interface SaveState {
  /** The record shown while it is being saved or waits to be. */
  saving: CatalogueInput | null;
}

export const useCatalogueSaveStore = create<SaveState>()(() => ({ saving: null }));

let running: Promise<void> | null = null;
let waiting: CatalogueInput | null = null;

async function send(qc: QueryClient, record: CatalogueInput): Promise<void> {
  try {
    qc.setQueryData(queryKeys.catalogueSettings, await api.setCatalogueSettings(record));
    void qc.invalidateQueries({ queryKey: queryKeys.catalogueTarget });
  } catch (e) {
    showError(e);
  }
}

/** Saves a whole record, after the save in flight has settled. */
export function saveCatalogueSettings(qc: QueryClient, record: CatalogueInput): Promise<void> {
  useCatalogueSaveStore.setState({ saving: record });
  if (running) {
    waiting = record;
    return running;
  }
  running = (async () => {
    let next: CatalogueInput | null = record;
    while (next) {
      await send(qc, next);
      next = waiting;
      waiting = null;
    }
    running = null;
    useCatalogueSaveStore.setState({ saving: null });
  })();
  return running;
}

export function useCatalogueSettingsCopy() {
  const qc = useQueryClient();
  const stored = useCatalogueSettings();
  const saving = useCatalogueSaveStore((s) => s.saving);
  const shown: CatalogueInput | null = saving ?? (stored.data ? inputOf(stored.data) : null);
  const change = (patch: Partial<CatalogueInput>) => {
    // Read the newest shown record at the moment of the change, not the one drawn.
    const cached = qc.getQueryData<CatalogueSettingsDto>(queryKeys.catalogueSettings);
    const now = useCatalogueSaveStore.getState().saving ?? (cached ? inputOf(cached) : null);
    if (!now) return Promise.resolve();
    return saveCatalogueSettings(qc, { ...now, ...patch });
  };
  return { stored: stored.data ?? null, shown, change };
}
