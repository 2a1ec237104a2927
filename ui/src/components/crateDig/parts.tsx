// Pieces both Crate Dig styles show: the style menu, the sound toggle, Close, the
// texts and the formats of a project's facts.

import { Menu } from "@base-ui/react/menu";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Check, ChevronDown, Volume2, VolumeX, X } from "lucide-react";
import type { ProjectRowDto, SettingsDto } from "../../core/dto";
import { formatShortDay } from "../../core/format";
import { queryKeys } from "../../core/queryKeys";
import { onOff, writeSetting } from "../../pages/settings/write";
import { usePortalHost } from "../ui/portalHost";
import { Tooltip } from "../ui/Tooltip";
import { crateDigSounds } from "./sounds";
import type { Style } from "./store";

export const TEXT = {
  title: "Crate Dig",
  subtitle: "One project from your library, picked at random",
  subtitleFiltered: "One project from your filtered list, picked at random",
  digging: (n: number) => `Digging through ${n.toLocaleString()} projects…`,
  waiting: "Digging…",
  tooFew: "Crate Dig needs two or more projects to pick from. Try clearing a filter.",
  finishedOut: "Finished projects are left out. Settings ▸ Library ▸ Crate Dig can let them in.",
  startNote: "Picking a project",
  endNote: (name: string) => `${name}. Press Return to open it in Live, or R to spin again.`,
  hint: "Double-click to open in Live",
  styleTip: "Basic or Cinematic. Also in Settings ▸ Library ▸ Crate Dig.",
  soundsOn: "Crate Dig sounds on",
  soundsOff: "Crate Dig sounds off",
};

const STYLE_LABEL: Record<Style, string> = { basic: "Basic", cinematic: "Cinematic" };

// ---- Formats ----

/** "Ableton Live 12.1.5" → "Live 12.1"; other texts lose only a leading "Ableton ". */
export function versionLong(v: string | null): string {
  if (!v) return "—";
  const t = v.replace(/^Ableton /, "");
  const m = /^Live\s+(\d+)(?:\.(\d+))?/.exec(t);
  if (m) return m[2] !== undefined ? `Live ${m[1]}.${m[2]}` : `Live ${m[1]}`;
  return t;
}

/** The long form without its leading "Live ". */
export const versionShortForm = (v: string | null) => (v ? versionLong(v).replace(/^Live /, "") : "—");

export const tempoText = (tempo: number | null) => (tempo === null ? "—" : tempo.toFixed(1));

const longDate = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });
export const dateShort = (secs: number | null) => formatShortDay(secs);
export const dateLong = (secs: number | null) => (secs === null || !Number.isFinite(secs) ? "—" : longDate.format(new Date(secs * 1000)));

/** The folder that holds the project folder: its name, and its full path. */
export function parentFolder(rootPath: string): { name: string; path: string } {
  const parts = rootPath.replace(/\/+$/, "").split("/");
  parts.pop();
  const path = parts.join("/") || "/";
  return { name: parts[parts.length - 1] || path, path };
}

export type RevealRow = Pick<
  ProjectRowDto,
  "id" | "name" | "typed_key" | "typed_key_is_default" | "midi_key" | "midi_key_conf" | "midi_key_agreement" | "tempo" | "live_version" | "root_path" | "mtime" | "plugin_count"
>;

// ---- Settings writes ----

/** Writes the style into the cached settings at once, then into the core. */
export async function writeStyle(qc: QueryClient, style: Style): Promise<void> {
  qc.setQueryData<SettingsDto>(queryKeys.settings, (s) => (s ? { ...s, crate_dig_style: style } : s));
  await writeSetting(qc, "crate_dig_style", style);
}

export async function writeSounds(qc: QueryClient, on: boolean): Promise<void> {
  crateDigSounds.setEnabled(on);
  if (on) crateDigSounds.wake();
  await writeSetting(qc, "crate_dig_sounds", onOff(on));
}

// ---- Controls ----

export function StyleMenu({ style, onChoose }: { style: Style; onChoose: (s: Style) => void }) {
  const host = usePortalHost();
  const label = STYLE_LABEL[style];
  return (
    <Menu.Root>
      <Tooltip label={TEXT.styleTip}>
        <Menu.Trigger className="nd-btn nd-btn--ghost nd-btn--sm" aria-label={`Crate Dig style, ${label}`} data-crate-dig-menu="">
          {label}
          <ChevronDown aria-hidden="true" />
        </Menu.Trigger>
      </Tooltip>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="end" sideOffset={6} className="z-[60]">
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-40 p-1 text-body" data-crate-dig-menu="">
            <Menu.RadioGroup value={style} onValueChange={(v) => v !== style && onChoose(v as Style)}>
              {(["basic", "cinematic"] as const).map((s) => (
                <Menu.RadioItem
                  key={s}
                  value={s}
                  closeOnClick
                  className="flex cursor-default items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised"
                >
                  <Check className={`size-3.5 shrink-0 ${style === s ? "" : "invisible"}`} aria-hidden="true" />
                  {STYLE_LABEL[s]}
                </Menu.RadioItem>
              ))}
            </Menu.RadioGroup>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** Esc, and the Close button beside it. */
export function EscClose({ onClose }: { onClose: () => void }) {
  return (
    <>
      <kbd className="nd-kbd">Esc</kbd>
      <Tooltip label="Close">
        <button type="button" className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm" aria-label="Close" onClick={onClose}>
          <X aria-hidden="true" />
        </button>
      </Tooltip>
    </>
  );
}

export function SoundToggle({ on }: { on: boolean }) {
  const qc = useQueryClient();
  const label = on ? TEXT.soundsOn : TEXT.soundsOff;
  return (
    <Tooltip label={label}>
      <button type="button" className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm" aria-label={label} aria-pressed={on} onClick={() => void writeSounds(qc, !on)}>
        {on ? <Volume2 aria-hidden="true" /> : <VolumeX aria-hidden="true" />}
      </button>
    </Tooltip>
  );
}

/** "Spin again" and "Open in Live", the primary one taking the focus after the reveal. */
export function ResultActions({ onSpin, onOpen, small = false }: { onSpin: () => void; onOpen: () => void; small?: boolean }) {
  const size = small ? " nd-btn--sm shrink-0" : "";
  return (
    <>
      <button type="button" className={`nd-btn${size}`} onClick={onSpin}>
        Spin again <kbd className="nd-kbd">R</kbd>
      </button>
      <button type="button" className={`nd-btn nd-btn--primary${size}`} data-crate-dig-open="" onClick={onOpen}>
        Open in Live <kbd className="nd-kbd">↵</kbd>
      </button>
    </>
  );
}
