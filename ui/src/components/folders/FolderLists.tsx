// The folder panels of Settings ▸ Folders and the folder-access card.

import { useQueryClient } from "@tanstack/react-query";
import { ChevronDown, FolderOpen, X } from "lucide-react";
import type { ReactNode } from "react";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { DefaultFolderDto, RootDto, RootKindDto, SettingsDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useDefaultFolders, useRootsOf, useSettings } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { Tooltip } from "../ui/Tooltip";
import { AddFolderButton } from "./AddFolderButton";
import { FullDiskAccessPanel, PrivacySettingsButton, useFolderAccess } from "./FolderAccess";
import { formatAgo } from "../../core/format";
import { samePath } from "./texts";
import { FOLDER_GUARD, revealPlace, WORDS } from "../../core/platform";

const PANELS: { kind: RootKindDto; title: string; note?: string }[] = [
  { kind: "projects", title: "Project folders", note: "Removing a folder keeps what was already scanned." },
  {
    kind: "samples",
    title: "Sample folders",
    note: "Every sound in these folders shows on the Samples page under All. Removing a folder takes the sounds only it holds out of the list.",
  },
  { kind: "presets", title: "Preset folders" },
  { kind: "plugins", title: "Plugin folders" },
];

/** Default folders of a kind first, then the user's folders that are not one of them. */
export function panelRows(kind: RootKindDto, defaults: readonly DefaultFolderDto[], roots: readonly RootDto[]) {
  const d = defaults.filter((f) => f.kind === kind);
  const r = roots.filter((x) => x.kind === kind && !d.some((f) => samePath(f.path, x.path)));
  return { defaults: d, roots: r };
}

export function FolderLists({ afterProjects }: { afterProjects?: ReactNode }) {
  const defaults = useDefaultFolders();
  const roots = useRootsOf(null);
  return (
    <div className="flex flex-col gap-4">
      {PANELS.map((p) => (
        <div key={p.kind} className="contents">
          <FolderPanel panel={p} defaults={defaults.data ?? []} roots={roots.data ?? []} />
          {p.kind === "projects" && afterProjects}
        </div>
      ))}
    </div>
  );
}

function FolderPanel({ panel, defaults, roots }: { panel: (typeof PANELS)[number]; defaults: DefaultFolderDto[]; roots: RootDto[] }) {
  const qc = useQueryClient();
  const rows = panelRows(panel.kind, defaults, roots);
  const afterChange = async () => {
    await refreshLibraryViews(qc);
    if (panel.kind === "plugins") await qc.invalidateQueries({ queryKey: queryKeys.doctor });
  };
  const toggle = async (f: DefaultFolderDto, on: boolean) => {
    try {
      qc.setQueryData(queryKeys.defaultFolders, await api.setDefaultFolderEnabled(f.id, on));
      if (f.kind === "plugins") await qc.invalidateQueries({ queryKey: queryKeys.doctor });
    } catch (e) {
      showError(e);
    }
  };
  const remove = async (path: string) => {
    try {
      await api.removeRoot(path);
      await afterChange();
    } catch (e) {
      showError(e);
    }
  };
  const empty = rows.defaults.length === 0 && rows.roots.length === 0;
  return (
    <section className="nd-panel ndx-settings-panel overflow-hidden" aria-label={panel.title}>
      <div className="nd-panel__head flex items-center justify-between px-4 py-3">
        <h3 id={`roots-h-${panel.kind}`} className="nd-title">
          {panel.title}
        </h3>
        <AddFolderButton kind={panel.kind} variant="secondary" />
      </div>
      {empty ? (
        <p className="px-4 py-3 text-body text-ink-muted">No folders yet.</p>
      ) : (
        <ul>
          {rows.defaults.map((f) => (
            <li key={f.id} className="flex items-center gap-3 border-b border-hairline px-4 py-2.5 last:border-b-0">
              <Tooltip label={f.path}>
                <span className={`min-w-0 flex-1 truncate ${f.enabled ? "text-ink" : "text-ink-muted"}`}>{f.place}</span>
              </Tooltip>
              <span className="ndx-chip text-ink-muted">Default</span>
              {!f.exists && <span className="text-body text-ink-muted">Not on this {WORDS.computer}</span>}
              <Tooltip label={revealPlace(f.place)}>
                <button
                  type="button"
                  aria-label={revealPlace(f.place)}
                  disabled={!f.exists}
                  className="nd-btn nd-btn--ghost ndx-btn--icon-sm"
                  onClick={() => void api.revealPath(f.path).catch((e: unknown) => showError(e))}
                >
                  <FolderOpen aria-hidden="true" />
                </button>
              </Tooltip>
              <label className="flex items-center">
                <input type="checkbox" role="switch" aria-label={`Include ${f.place} in scans`} checked={f.enabled} onChange={(e) => void toggle(f, e.target.checked)} />
              </label>
            </li>
          ))}
          {rows.roots.map((r) => {
            const refused = (r.kind === "projects" || r.kind === "samples") && r.read_refused && r.drive_not_connected === null;
            return (
              <li key={r.path} className="border-b border-hairline px-4 py-2.5 last:border-b-0">
                <div className="flex items-center gap-3">
                  <Tooltip label={r.path}>
                    <span className="min-w-0 flex-1 truncate text-ink">{r.path}</span>
                  </Tooltip>
                  {r.drive_not_connected !== null && <span className="nd-status nd-status--caution text-body text-caution">“{r.drive_not_connected}” isn't connected</span>}
                  {refused && (
                    <>
                      <span className="nd-status nd-status--caution text-body text-caution">Can't be read</span>
                      <PrivacySettingsButton />
                    </>
                  )}
                  {!refused && r.drive_not_connected === null && r.kind === "projects" && (
                    <span className="text-body text-ink-muted">Scanned {formatAgo(r.last_scan_at)}</span>
                  )}
                  <Tooltip label="Remove folder">
                    <button type="button" aria-label={`Remove ${r.path}`} className="nd-btn nd-btn--ghost ndx-btn--icon-sm" onClick={() => void remove(r.path)}>
                      <X aria-hidden="true" />
                    </button>
                  </Tooltip>
                </div>
                {refused && <p className="mt-1 text-body text-ink-muted">{WORDS.system} is not letting Quorvelle read this folder.</p>}
              </li>
            );
          })}
        </ul>
      )}
      {panel.note && <p className="border-t border-hairline px-4 py-2.5 text-body text-ink-muted">{panel.note}</p>}
    </section>
  );
}

/** The Settings card about folder access; collapsible once access is known to be on or cannot be told. */
export function FullDiskAccessCard() {
  return FOLDER_GUARD ? <GuardCard /> : null;
}

function GuardCard() {
  const qc = useQueryClient();
  const access = useFolderAccess();
  const settings = useSettings();
  const fixed = access.access === "off" || !access.loaded;
  const open = settings.data?.folder_access_card !== false;
  const toggle = () => {
    const next = !open;
    qc.setQueryData<SettingsDto>(queryKeys.settings, (s) => (s ? { ...s, folder_access_card: next } : s));
    api
      .setSetting("folder_access_card", next ? "on" : "off")
      .catch((e: unknown) => showError(e))
      .finally(() => void qc.invalidateQueries({ queryKey: queryKeys.settings }));
  };
  return (
    <section className="nd-panel ndx-settings-panel flex flex-col gap-2 p-4 text-body" aria-label="Let Quorvelle read your folders">
      {fixed ? (
        <h3 id="folder-access-card" className="nd-title">
          Let Quorvelle read your folders
        </h3>
      ) : (
        <button type="button" className="flex items-center justify-between text-left" aria-expanded={open} onClick={toggle}>
          <h3 id="folder-access-card" className="nd-title">
            Let Quorvelle read your folders
          </h3>
          <ChevronDown className={`size-4 transition-transform ${open ? "rotate-180" : ""}`} aria-hidden="true" />
        </button>
      )}
      {(fixed || open) && <FullDiskAccessPanel state={access} />}
    </section>
  );
}
