// The top bar's Crate Dig button: opens a dig, or closes the open one.

import { Dices } from "lucide-react";
import { useStats } from "../../core/hooks";
import { Tooltip } from "../ui/Tooltip";
import { crateDigSounds } from "./sounds";
import { useCrateDigStore } from "./store";

export function buttonTip(projects: number | undefined, hidden: number | undefined): string {
  if ((projects ?? 1) > 0) return "Dig up a random project";
  if ((hidden ?? 0) > 0) return "Every project is hidden. Crate Dig only picks from projects you have not hidden.";
  return "Add a project folder first. Crate Dig picks from your projects.";
}

export function CrateDigButton() {
  const stats = useStats();
  const open = useCrateDigStore((s) => s.open);
  const none = stats.data !== undefined && stats.data.projects === 0;
  return (
    <Tooltip label={buttonTip(stats.data?.projects, stats.data?.projects_hidden)}>
      <button
        type="button"
        className="nd-btn nd-btn--ghost nd-btn--sm"
        aria-label="Crate Dig. Pick a random project"
        aria-pressed={open}
        aria-disabled={none || undefined}
        data-crate-dig-button=""
        onClick={() => {
          if (none) return;
          const s = useCrateDigStore.getState();
          if (s.open) {
            crateDigSounds.rest();
            s.close();
            return;
          }
          if (crateDigSounds.enabled) crateDigSounds.wake();
          s.openDig();
        }}
      >
        <Dices aria-hidden="true" />
        Crate Dig
      </button>
    </Tooltip>
  );
}
