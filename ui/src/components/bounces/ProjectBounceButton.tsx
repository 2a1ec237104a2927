// The bounce button of a project row: play the newest bounce, or link one.

import { Headphones, Link2, Pause } from "lucide-react";
import { toast } from "sonner";
import { toggleBounce } from "../../audio/AudioPlayer";
import { usePlayingBounceId, usePlaybackStatus } from "../../audio/hooks";
import type { ProjectRowDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { RowActionButton } from "../list/ListParts";
import { playBounceChecked, useLinkBounceFiles } from "./actions";

// The bounce a row button started, so the row keeps controlling it while it
// plays, is paused or loads, even after a newer bounce arrives.
const started = { projectId: null as number | null, bounceId: null as number | null };

export function ProjectBounceButton({ row }: { row: Pick<ProjectRowDto, "id" | "name" | "newest_bounce_id" | "bounce_count"> }) {
  const playingId = usePlayingBounceId();
  const status = usePlaybackStatus();
  const link = useLinkBounceFiles(row.id, row.name);
  const controlling =
    started.projectId === row.id && started.bounceId !== null && playingId === started.bounceId && (status === "playing" || status === "paused" || status === "loading");
  const target = controlling ? started.bounceId : row.newest_bounce_id;
  if (target === null) {
    if (row.bounce_count > 0)
      return <RowActionButton label={`Play the newest bounce of ${row.name}`} icon={<Headphones aria-hidden="true" />} disabledReason="Its bounces were moved or deleted" />;
    return <RowActionButton label={`Link a bounce to ${row.name}`} tooltip="Link a bounce…" icon={<Link2 aria-hidden="true" />} onClick={() => void link()} />;
  }
  const playing = playingId === target && status === "playing";
  const onClick = () => {
    if (controlling) return toggleBounce(target);
    started.projectId = row.id;
    started.bounceId = target;
    playBounceChecked(target)
      .then((line) => line && toast.error(line))
      .catch((e: unknown) => showError(e));
  };
  return (
    <RowActionButton
      label={`${playing ? "Pause" : "Play"} the newest bounce of ${row.name}`}
      pressed={playing}
      icon={playing ? <Pause aria-hidden="true" /> : <Headphones aria-hidden="true" />}
      onClick={onClick}
    />
  );
}
