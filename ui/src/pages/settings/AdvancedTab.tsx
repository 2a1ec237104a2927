import { useEffect, useState } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { useQueryClient } from "@tanstack/react-query";
import { Trash2 } from "lucide-react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import { copyText, errorText, showErrorTitled } from "../../core/errors";
import { useDoctor } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { Modal } from "../../components/ui/Modal";
import { useUiStore } from "../../state/ui";
import { zuvirWords } from "../../state/zuvir";
import { usePluginsTableStore } from "../plugins/store";
import { usePresetsTableStore } from "../presets/store";
import { useProjectsTableStore } from "../projects/store";
import { SETTING_DEFAULTS } from "./model";
import { CollapsiblePanel, Field, SettingsPanel } from "./parts";
import { doctorReport } from "./doctorReport";
import { WORDS } from "../../core/platform";

function DiagnosticsPanel() {
  const landing = useUiStore((s) => s.settingsSection === "diagnostics");
  const [open, setOpen] = useState(landing);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    if (landing) setOpen(true);
  }, [landing]);
  const copy = async () => {
    setBusy(true);
    try {
      await copyText(await api.diagnosticsReport());
      setStatus({ ok: true, text: "Copied. Paste it into an email to support." });
    } catch (e) {
      setStatus({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <CollapsiblePanel title="Diagnostics" headingId="settings-diagnostics-h" open={open} onOpenChange={setOpen}>
      <div className="flex flex-col gap-2">
        <div className="flex items-center gap-3">
          <button type="button" className="nd-btn nd-btn--sm" disabled={busy} onClick={() => void copy()}>
            Copy diagnostics
          </button>
          <span className="text-label text-ink-muted">Includes the last crash note, if any. Nothing is sent.</span>
        </div>
        {status && (
          <p role="status" className={status.ok ? "text-ink-muted" : "text-loss-text"}>
            {status.text}
          </p>
        )}
      </div>
      <Field caption={`What Quorvelle found on this ${WORDS.computer}`}>
        <DoctorWell />
      </Field>
    </CollapsiblePanel>
  );
}

function DoctorWell() {
  const doctor = useDoctor();
  if (!doctor.data) return <p className={doctor.isError ? "text-loss-text" : "text-ink-muted"}>{doctor.isError ? errorText(doctor.error) : "…"}</p>;
  return (
    <div className="ndx-well ndx-well--block flex flex-col items-stretch gap-4 overflow-auto text-label" data-testid="doctor-report" style={{ maxHeight: "calc(var(--spacing) * 96)" }}>
      {doctorReport(doctor.data).map((section) => (
        <div key={section.title} role="group" aria-label={section.title}>
          <h4 className="nd-label mb-1">{section.title}</h4>
          <dl className="grid grid-cols-[11rem_1fr] gap-x-4 gap-y-1">
            {section.rows.map((r) => (
              <div key={r.label} className="contents">
                <dt className="text-ink-muted">{r.label}</dt>
                <dd className={`min-w-0 text-ink ${r.path ? "font-mono break-all" : "break-words"}`}>
                  {Array.isArray(r.value) ? r.value.map((v) => <div key={v}>{v}</div>) : r.value}
                </dd>
              </div>
            ))}
          </dl>
        </div>
      ))}
    </div>
  );
}

const CHAINS_KEY = "quorvelle.chains";

/** Every persisted interface store back to its start, this tab kept; then the core settings to their defaults. */
export async function restoreDefaults(qc: QueryClient): Promise<boolean> {
  const { page, settingsTab } = useUiStore.getState();
  useUiStore.getState().reset();
  for (const store of [useProjectsTableStore, usePluginsTableStore, usePresetsTableStore] as const) {
    (store.setState as (s: unknown, replace: boolean) => void)(store.getInitialState(), true);
    store.persist.clearStorage();
  }
  try {
    localStorage.removeItem(CHAINS_KEY);
  } catch {
    // Nothing to remove, or storage is off.
  }
  useUiStore.setState({ page });
  useUiStore.setState({ settingsTab });
  const results = await Promise.allSettled(Object.entries(SETTING_DEFAULTS).map(([key, value]) => api.setSetting(key, value)));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) {
    showErrorTitled("Some settings could not be restored. Try Restore again.", failed.reason);
    await qc.invalidateQueries({ queryKey: queryKeys.settings });
    return false;
  }
  await refreshLibraryViews(qc);
  await qc.invalidateQueries({ queryKey: queryKeys.background });
  toast.success("Settings restored");
  return true;
}

export const RESTORE_TEXT =
  "Appearance, column layouts, filters, playback, key display, the Live that opens your sets, scanning, updates, online-only projects, bounce watching and Crate Dig go back to how they were when you first opened Quorvelle. Your Collections settings stay as they are, and so does whether Curations include Ableton’s own renders. Your folders, library, playlists and hidden projects are not touched.";

function ResetPanel() {
  const qc = useQueryClient();
  const [asking, setAsking] = useState(false);
  return (
    <SettingsPanel title="Reset" headingId="reset-h">
      <div>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => setAsking(true)}>
          Restore all settings to defaults…
        </button>
      </div>
      <Modal open={asking} onDismiss={() => setAsking(false)} title="Restore all settings?" alert>
        <p className="text-ink-muted">
          {RESTORE_TEXT}
          <br />
          <br />
          {zuvirWords.resetNote}
        </p>
        <div className="flex justify-end gap-2">
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => setAsking(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="nd-btn nd-btn--sm ndx-btn--destructive"
            onClick={() => {
              setAsking(false);
              void restoreDefaults(qc);
            }}
          >
            <Trash2 aria-hidden="true" />
            Restore
          </button>
        </div>
      </Modal>
    </SettingsPanel>
  );
}

export function AdvancedTab() {
  return (
    <>
      <DiagnosticsPanel />
      <ResetPanel />
    </>
  );
}
