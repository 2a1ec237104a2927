// The system's folder guard: the probe, the panel that explains it and the
// buttons that open the system's settings. Where the system keeps no guard
// (Linux reads by file permissions alone) none of it shows, and the probe
// never runs.

import { useEffect, useRef, useState } from "react";
import { api } from "../../core/api";
import { showError } from "../../core/errors";
import { useFolderAccess as useAccessProbe } from "../../core/queries";
import { FOLDER_GUARD, WORDS, type FolderGuardWords } from "../../core/platform";

export type FolderAccess = "on" | "off" | "unknown";

const HINT_AFTER_MS = 60_000;

export function useFolderAccess(enabled = true) {
  const probe = useAccessProbe(enabled && FOLDER_GUARD !== null);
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
  if (!FOLDER_GUARD) return null;
  return (
    <button type="button" className={`nd-btn nd-btn--sm ${primary ? "nd-btn--primary" : ""}`} onClick={() => api.privacySettingsOpen().catch((e: unknown) => showError(e))}>
      Open Privacy Settings
    </button>
  );
}

export function FullDiskAccessPanel({ state }: { state: ReturnType<typeof useFolderAccess> }) {
  return FOLDER_GUARD ? <GuardPanel state={state} guard={FOLDER_GUARD} /> : null;
}

function GuardPanel({ state, guard }: { state: ReturnType<typeof useFolderAccess>; guard: FolderGuardWords }) {
  const { access, open, relaunchHint } = state;
  return (
    <section className="nd-panel flex flex-col gap-3 p-5">
      <div className="flex items-center gap-3">
        <h3 className="nd-title">{guard.settingName}</h3>
        {(access === "on" || access === "off") && (
          <span className={`nd-status ${access === "on" ? "nd-status--gain" : ""} text-body`}>
            <span className="sr-only">{guard.settingName} </span>
            {access === "on" ? "On" : "Off"}
          </span>
        )}
      </div>
      {access === "on" ? (
        <>
          <p className="text-body text-ink-muted">{guard.onText}</p>
          <div>
            <button type="button" className="nd-btn nd-btn--sm" onClick={open}>
              {guard.openSetting}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="text-body text-ink-muted">
            Quorvelle reads your projects, the samples and presets they use, and your bounces, wherever they sit, and nothing leaves your {WORDS.computer}. {guard.offText}
          </p>
          <p className="text-body" id="fda-turn-on">
            Turn on Quorvelle in the list that opens.
          </p>
          <div>
            <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={open}>
              {guard.openSetting}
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
