import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { AlertTriangle } from "lucide-react";
import { useLiveApps, useSettings } from "../../core/queries";
import { runAction } from "../../components/palette/actions";
import { refreshLibraryViews } from "../../core/cache";
import { DENSITIES, TEXT_SCALES, useUiStore, type Density, type TextScale } from "../../state/ui";
import { chosenLive } from "./model";
import { ActionRow, Field, SettingsPanel, SwitchRow } from "./parts";
import { writeSetting } from "./write";
import { WORDS } from "../../core/platform";
import { ZuvirPanel } from "./ZuvirPanel";

function OpenSetsWithPanel() {
  const qc = useQueryClient();
  const apps = useLiveApps();
  const settings = useSettings();
  const [picked, setPicked] = useState<string | null>(null);
  const list = apps.data ?? [];
  const chosen = chosenLive(list, settings.data?.ableton_app, picked);
  const beta = list.find((a) => a.path === chosen)?.is_beta === true;
  const choose = async (path: string) => {
    setPicked(path);
    if (!(await writeSetting(qc, "ableton_app", path, true))) setPicked(null);
  };
  return (
    <SettingsPanel title="Open sets with" headingId="live-h">
      {apps.isSuccess && list.length === 0 && <p className="text-ink-muted">{WORDS.noLiveApps}</p>}
      {list.length > 0 && (
        <div role="radiogroup" aria-label="Ableton Live installation" className="flex flex-col gap-1">
          {list.map((a) => {
            const on = a.path === chosen;
            return (
              <label
                key={a.path}
                className={`flex cursor-pointer items-center gap-3 rounded-md border px-3 py-2 ${on ? "border-hairline-strong bg-raised" : "border-transparent"}`}
              >
                <input type="radio" className="ndx-radio" name="live-app" aria-label={a.name} checked={on} onChange={() => void choose(a.path)} />
                <span className="min-w-0 flex-1 truncate text-ink">{a.name}</span>
                <span className="num text-label text-ink-muted">{a.version ?? ""}</span>
              </label>
            );
          })}
        </div>
      )}
      {beta && (
        <p className="flex items-center gap-2 text-caution">
          <AlertTriangle className="size-4 shrink-0" aria-hidden="true" />
          Live Beta selected. A set saved in a Live Beta may not open in the regular Live.
        </p>
      )}
    </SettingsPanel>
  );
}

const DENSITY_LABELS: Record<Density, string> = { compact: "Compact", default: "Default", comfortable: "Comfortable" };
const TEXT_LABELS: Record<TextScale, string> = { small: "Small", default: "Default", large: "Large", larger: "Larger" };

function Toggles<T extends string>({ name, values, labels, value, onChange }: { name: string; values: readonly T[]; labels: Record<T, string>; value: T; onChange: (v: T) => void }) {
  return (
    <div role="group" aria-label={name} className="nd-segmented">
      {values.map((v) => (
        <button key={v} type="button" aria-pressed={v === value} onClick={() => onChange(v)}>
          {labels[v]}
        </button>
      ))}
    </div>
  );
}

function AppearancePanel() {
  const ui = useUiStore();
  return (
    <SettingsPanel title="Appearance" headingId="look-h">
      <Field caption="Density">
        <Toggles name="Density" values={DENSITIES} labels={DENSITY_LABELS} value={ui.density} onChange={ui.setDensity} />
      </Field>
      <Field caption="Text size">
        <Toggles name="Text size" values={TEXT_SCALES} labels={TEXT_LABELS} value={ui.textScale} onChange={ui.setTextScale} />
      </Field>
      <SwitchRow label="Show the mini game in the sidebar" checked={ui.showMiniGame} onChange={ui.setShowMiniGame} />
    </SettingsPanel>
  );
}

function TourPanel() {
  const qc = useQueryClient();
  return (
    <SettingsPanel title="The tour" headingId="tour-h">
      <ActionRow label="A walk through Quorvelle" hint="Where everything lives and how to use it.">
        <button
          type="button"
          className="nd-btn nd-btn--sm"
          onClick={() => void runAction("take_tour", { startScan: () => {}, invalidate: () => void refreshLibraryViews(qc), flow: false })}
        >
          Take the tour again
        </button>
      </ActionRow>
    </SettingsPanel>
  );
}

export function GeneralTab() {
  const ui = useUiStore();
  return (
    <>
      <OpenSetsWithPanel />
      <ZuvirPanel />
      <AppearancePanel />
      <SettingsPanel title="Sample preview" headingId="playback-h">
        <SwitchRow label="Auto-play samples when browsing with the arrow keys" hint="Like Ableton's browser." checked={ui.autoPlaySamples} onChange={ui.setAutoPlaySamples} />
      </SettingsPanel>
      <SettingsPanel title="Key detection" headingId="key-detect-h">
        <SwitchRow label="Show how sure Quorvelle is about keys from MIDI" checked={ui.showKeyConfidence} onChange={ui.setShowKeyConfidence} />
      </SettingsPanel>
      <TourPanel />
    </>
  );
}
