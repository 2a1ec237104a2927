import { toast } from "sonner";
import { api } from "../../core/api";
import { showError } from "../../core/errors";
import { useZuvirStatus } from "../../core/queries";
import { phaseWords, zuvirWords } from "../../state/zuvir";
import { ActionRow, SettingsPanel } from "./parts";

export function ZuvirPanel() {
  const status = useZuvirStatus();
  const availability = status.data?.availability;
  const second = availability === "needs_macos14" ? zuvirWords.tipNeedsMacos14 : availability === "move_first" ? zuvirWords.tipMoveFirst : null;
  const openSettings = async () => {
    try {
      const reply = await api.zuvirOpenSettings();
      if (reply.kind !== "docking" && reply.kind !== "not_mac") toast.error(phaseWords(reply.kind, reply.kind === "stood_down" ? reply.path : null));
    } catch (e) {
      showError(e);
    }
  };
  return (
    <SettingsPanel title="Zuvir" headingId="zuvir-h">
      <ActionRow
        label={zuvirWords.name}
        hint={
          <>
            {zuvirWords.settingsLine}
            {second && (
              <>
                <br />
                {second}
              </>
            )}
          </>
        }
      >
        <button type="button" className="nd-btn nd-btn--sm" disabled={second !== null || availability === "not_mac"} onClick={() => void openSettings()}>
          {zuvirWords.settingsButton}
        </button>
      </ActionRow>
    </SettingsPanel>
  );
}
