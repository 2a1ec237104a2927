// The play button of a sample row and of the inspector's strip: play, pause,
// or cancel a download in progress.

import { Loader2, Pause, Play } from "lucide-react";
import { toggleSample } from "../../audio/AudioPlayer";
import { cancelDownloadLabel } from "../../audio/failure";
import { useIsSampleDownloading, useIsSamplePlaying } from "../../audio/hooks";
import { RowActionButton } from "../../components/list/ListParts";

export const NOT_ON_DISK_PLAY = "Not on disk — nothing to play";

export function SamplePlayButton({
  id,
  name,
  disabledReason,
  size,
  onPress,
}: {
  id: number;
  name: string;
  disabledReason?: string | null;
  size?: "xs" | "sm";
  /** Runs before the toggle (selecting the row, refreshing the file state). */
  onPress?: () => void;
}) {
  const playing = useIsSamplePlaying(id);
  const downloading = useIsSampleDownloading(id);
  const label = downloading ? cancelDownloadLabel(name) : `${playing ? "Pause" : "Play"} ${name}`;
  const icon = downloading ? <Loader2 className="spin" aria-hidden="true" /> : playing ? <Pause aria-hidden="true" /> : <Play aria-hidden="true" />;
  return (
    <RowActionButton
      label={label}
      tooltip={downloading ? "Cancel download" : playing ? "Pause" : "Play"}
      size={size}
      pressed={playing}
      icon={icon}
      disabledReason={disabledReason}
      onClick={() => {
        onPress?.();
        toggleSample(id, { download: true });
      }}
    />
  );
}
