// Full Disk Access: the probe, the panel that explains it and the buttons
// that open the system's settings.

import { useEffect, useRef, useState } from "react";
import { api } from "../../core/api";
import { showError } from "../../core/errors";
import { useFolderAccess as useAccessProbe } from "../../core/queries";
import { WORDS } from "../../core/platform";

export type FolderAccess = "on" | "off" | "unknown";

const HINT_AFTER_MS = 60_000;

export function useFolderAccess(enabled = true) {
  const probe = useAccessProbe(enabled);
  const access: FolderAccess = probe.isError ? "unknown" : (probe.data ?? "unknown");
  const [openedAt, setOpenedAt] = useState<number | null>(null);
  const [hint, setHint] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (openedAt === null) return;
    timer.current = setTimeout(() => setHint(true), HINT_AFTER_MS);
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, [openedAt]);
  const open = () => {
    api.fullDiskAccessOpen().catch((e: unknown) => showError(e));
    setHint(false);
    setOpenedAt(Date.now());
  };
  return { access, loaded: probe.data !== undefined || probe.isError, open, relaunchHint: hint && access === "off" };
}

export function PrivacySettingsButton({ primary = false }: { primary?: boolean }) {
  return (
    <button type="button" className={`nd-btn nd-btn--sm ${primary ? "nd-btn--primary" : ""}`} onClick={() => api.privacySettingsOpen().catch((e: unknown) => showError(e))}>
      Open Privacy Settings
    </button>
  );
}

export function FullDiskAccessPanel({ state }: { state: ReturnType<typeof useFolderAccess> }) {
  const { access, open, relaunchHint } = state;
  return (
    <section className="nd-panel flex flex-col gap-3 p-5">
      <div className="flex items-center gap-3">
        <h3 className="nd-title">Full Disk Access</h3>
        {(access === "on" || access === "off") && (
          <span className={`nd-status ${access === "on" ? "nd-status--gain" : ""} text-body`}>
            <span className="sr-only">Full Disk Access </span>
            {access === "on" ? "On" : "Off"}
          </span>
        )}
      </div>
      {access === "on" ? (
        <>
          <p className="text-body text-ink-muted">Quorvelle can read every place. macOS will not ask per folder.</p>
          <div>
            <button type="button" className="nd-btn nd-btn--sm" onClick={open}>
              Open Full Disk Access
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="text-body text-ink-muted">
            Quorvelle reads your projects, the samples and presets they use, and your bounces, wherever they sit, and nothing leaves your {WORDS.computer}. macOS asks a
            separate question for each place unless Full Disk Access is on.
          </p>
          <p className="text-body" id="fda-turn-on">
            Turn on Quorvelle in the list that opens.
          </p>
          <div>
            <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={open}>
              Open Full Disk Access
            </button>
          </div>
          {relaunchHint && (
            <p className="text-body text-caution">
              Still Off after you switched it on? Quit Quorvelle and open it again, since some apps see the switch only after a relaunch.
            </p>
          )}
        </>
      )}
    </section>
  );
}
