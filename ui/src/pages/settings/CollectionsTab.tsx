import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { CatalogueInstallToDto, CatalogueOnInstallDto, CatalogueStatusDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { shortenPath } from "../../core/format";
import { useCatalogueSettings, useCatalogueStatus, useChainInstallTarget, useHelpLinks } from "../../core/queries";
import { NO_CATALOGUE } from "../collections/model";
import { queryKeys } from "../../core/queryKeys";
import { openDialog } from "../../core/shell";
import { Modal } from "../../components/ui/Modal";
import { useCatalogueSettingsCopy } from "./catalogueCopy";
import { addPlace, inLiveView, targetLine } from "./model";
import { ChoiceGroup, Field, SettingsPanel, SwitchRow, Well } from "./parts";
import { WORDS } from "../../core/platform";

const useTarget = () => useQuery({ queryKey: queryKeys.catalogueTarget, queryFn: api.catalogueTarget, refetchOnWindowFocus: "always" });

async function pickFolder(title: string): Promise<string | null> {
  const paths = await openDialog({ title, directory: true, multiple: false });
  return paths && paths.length > 0 ? paths[0]! : null;
}

function reveal(path: string) {
  void api.revealPath(path).catch(showError);
}

const PLACE_TITLE = "Choose where chains should go";

/** The User Library place: the install root shortened, "/…/" and the subfolder. */
export function userLibraryLine(t: { root: string | null; subfolder: string | null; suggested_root: string | null; suggested_subfolder: string }): string | null {
  const root = t.root ?? t.suggested_root;
  if (!root) return null;
  const sub = t.root ? (t.subfolder ?? "") : t.suggested_subfolder;
  return `${shortenPath(root, 2)}/…/${sub}`;
}

function ChainTargetDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const qc = useQueryClient();
  const target = useChainInstallTarget(open);
  const set = async (root: string, subfolder: string | null) => {
    try {
      await api.setChainInstallTarget(root, subfolder);
      await refreshLibraryViews(qc);
      onClose();
    } catch (e) {
      showError(e);
    }
  };
  const t = target.data;
  return (
    <Modal open={open} onDismiss={onClose} title="Where should installed chains go?" maxWidth="32rem">
      <p className="text-ink-muted">Quorvelle saves each rack you add here as a .adg file. You can change this folder here any time.</p>
      {t?.suggested_root ? (
        <button type="button" className="ndx-row-card flex flex-col items-start gap-0.5 text-left" onClick={() => void set(t.suggested_root!, t.suggested_subfolder || "Quorvelle")}>
          <span className="text-ink">Live’s User Library</span>
          <span className="text-label text-ink-muted">
            {shortenPath(t.suggested_root, 2)}/…/{t.suggested_subfolder || "Quorvelle"}
          </span>
        </button>
      ) : (
        t && <p className="text-ink-muted">Quorvelle could not find Live’s User Library, so pick a folder yourself.</p>
      )}
      <button
        type="button"
        className="ndx-row-card flex flex-col items-start gap-0.5 text-left"
        onClick={() =>
          void pickFolder("Choose where installed chains should go").then((p) => {
            if (p) return set(p, null);
          })
        }
      >
        <span className="text-ink">Choose a folder…</span>
        <span className="text-label text-ink-muted">Any folder you have added to Live’s Places works too.</span>
      </button>
      <div className="flex justify-end">
        <button type="button" className="nd-btn nd-btn--sm" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}

function WhereChainsGoPanel() {
  const { stored, shown, change } = useCatalogueSettingsCopy();
  const target = useTarget();
  const userLibrary = shown?.install_to === "user_library";
  const chainTarget = useChainInstallTarget(userLibrary);
  const [dialog, setDialog] = useState(false);
  const choosePlace = async (v: CatalogueInstallToDto) => {
    if (!shown) return;
    if (v !== "folder") return change({ install_to: v, folder: null });
    const p = await pickFolder(PLACE_TITLE);
    if (p) await change({ install_to: "folder", folder: p });
  };
  const t = target.data;
  const line = t && shown && t.install_to === shown.install_to ? targetLine(t) : null;
  let field = null;
  if (shown && stored) {
    if (shown.install_to === "collections")
      field = (
        <Well text={shortenPath(stored.collections_folder, 3)}>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => reveal(stored.collections_folder)}>
            Reveal
          </button>
        </Well>
      );
    else if (shown.install_to === "folder" && shown.folder)
      field = (
        <Well text={shortenPath(shown.folder, 3)}>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => reveal(shown.folder!)}>
            Reveal
          </button>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void choosePlace("folder")}>
            Change…
          </button>
        </Well>
      );
    else if (shown.install_to === "user_library") {
      const text = chainTarget.data ? userLibraryLine(chainTarget.data) : null;
      const change = (
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => setDialog(true)}>
          Change…
        </button>
      );
      field =
        text !== null ? (
          <Well text={text}>{change}</Well>
        ) : (
          <div className="flex items-center gap-2">
            <span className="flex-1 text-ink-muted">{chainTarget.data ? `No User Library found on this ${WORDS.computer}.` : "…"}</span>
            {change}
          </div>
        );
    }
  }
  return (
    <SettingsPanel title="Where chains go" headingId="chains-where-h">
      <ChoiceGroup<CatalogueInstallToDto>
        caption="Where chains go"
        name="chains-install-to"
        value={shown?.install_to ?? null}
        onChange={(v) => void choosePlace(v)}
        choices={[
          { value: "collections", label: "Quorvelle Collections", hint: "A folder in Quorvelle's own files. Add it to Live's browser once, under Places." },
          { value: "user_library", label: "Live's User Library", hint: "In Live's own rack folders, under Quorvelle. Live already shows it, so there's no setup." },
          { value: "folder", label: "A folder you choose…" },
        ]}
      />
      {field && (
        <Field caption="Folder">
          {field}
          {line && <p className={line.caution ? "nd-status nd-status--caution text-caution" : "text-label text-ink-muted"}>{line.text}</p>}
        </Field>
      )}
      <ChoiceGroup<CatalogueOnInstallDto>
        caption="When you press Install"
        name="collections-on-install"
        value={shown?.on_install ?? null}
        onChange={(v) => void change({ on_install: v })}
        choices={[
          { value: "add", label: `Add to ${addPlace(shown?.install_to ?? null, shown?.folder ?? null)}` },
          { value: "download", label: "Save to Downloads" },
          { value: "ask", label: "Ask each time" },
        ]}
      />
      <SwitchRow label="Sort chains into category folders" checked={shown?.sort_by_category ?? true} onChange={(on) => void change({ sort_by_category: on })} />
      <ChainTargetDialog open={dialog} onClose={() => setDialog(false)} />
    </SettingsPanel>
  );
}

function InLivePanel() {
  // The guide lives on the website; a build without one offers no link.
  const website = useHelpLinks().data?.website === true;
  const target = useTarget();
  const view = target.data ? inLiveView(target.data) : null;
  const tone = view?.tone === "gain" ? "nd-status--gain text-ink" : view?.tone === "caution" ? "nd-status--caution text-caution" : "text-ink-muted";
  return (
    <SettingsPanel title="In Ableton Live" headingId="chains-live-h" actions={view && <span className={`nd-status text-label ${tone}`}>{view.badge}</span>}>
      {view && (
        <>
          <p className="text-ink">{view.line}</p>
          {view.detail && <p className="text-label text-ink-muted">{view.detail}</p>}
          {view.guide && website && (
            <div>
              <button type="button" className="nd-btn nd-btn--sm" onClick={() => void api.docsOpen("collections").catch(showError)}>
                Show me how
              </button>
            </div>
          )}
        </>
      )}
    </SettingsPanel>
  );
}

function DownloadsPanel() {
  const { shown, change } = useCatalogueSettingsCopy();
  const folder = shown?.downloads_folder ?? null;
  return (
    <SettingsPanel title="Downloads" headingId="chains-downloads-h">
      <Field caption="Save chain files to">
        <Well text={folder ? shortenPath(folder, 3) : "Downloads"}>
          <button
            type="button"
            className="nd-btn nd-btn--sm"
            onClick={() =>
              void pickFolder("Choose where chain files are saved").then((p) => {
                if (p) return change({ downloads_folder: p });
              })
            }
          >
            Change…
          </button>
        </Well>
        {folder && (
          <button type="button" className="ndx-link self-start text-label" onClick={() => void change({ downloads_folder: null })}>
            Use Downloads
          </button>
        )}
      </Field>
      <SwitchRow label={`Show the file in ${WORDS.fileManager} after a download`} checked={shown?.reveal_after_download ?? true} onChange={(on) => void change({ reveal_after_download: on })} />
    </SettingsPanel>
  );
}

function UpdatesConnectionPanel() {
  const qc = useQueryClient();
  const { shown, change } = useCatalogueSettingsCopy();
  const stored = useCatalogueSettings();
  const catalogue = useCatalogueStatus();
  const [sending, setSending] = useState<boolean | null>(null);
  const connect = async (on: boolean) => {
    setSending(on);
    try {
      qc.setQueryData<CatalogueStatusDto>(queryKeys.catalogueStatus, await api.catalogueConnect(on));
      void qc.invalidateQueries({ queryKey: queryKeys.catalogueSettings });
      void qc.invalidateQueries({ queryKey: queryKeys.catalogueItems });
    } catch (e) {
      showError(e);
    } finally {
      setSending(null);
    }
  };
  return (
    <SettingsPanel title="Updates and connection" headingId="collections-privacy-h">
      <SwitchRow
        label="Update chains you added when a new version comes out"
        hint="Only copies you haven't changed in Live."
        checked={shown?.auto_update ?? true}
        onChange={(on) => void change({ auto_update: on })}
      />
      {catalogue.data?.state === "not_configured" ? (
        <p className="text-ink-muted">{NO_CATALOGUE}</p>
      ) : (
        <SwitchRow
          label="Connect to Collections"
          hint="Loads the catalog from Quorvelle's server. Nothing about your library is sent."
          checked={sending ?? stored.data?.connect ?? false}
          disabled={sending !== null}
          onChange={(on) => void connect(on)}
        />
      )}
    </SettingsPanel>
  );
}

export function CollectionsTab() {
  return (
    <>
      <WhereChainsGoPanel />
      <InLivePanel />
      <DownloadsPanel />
      <UpdatesConnectionPanel />
    </>
  );
}
