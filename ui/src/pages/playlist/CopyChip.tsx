import type { PlaylistItemDto } from "../../core/dto";
import { copyChip, TONE_CLASS } from "./texts";

/** An item's copy state in the Copy status column of a sample playlist. */
export function CopyChip({ item, neverCopied = false }: { item: Pick<PlaylistItemDto, "copy_status" | "copy_error">; neverCopied?: boolean }) {
  const c = copyChip(item, neverCopied);
  if (!c) return <span>—</span>;
  return (
    <span className={`ndx-chip ${TONE_CLASS[c.tone]}`} data-tip={c.tip}>
      {c.label}
    </span>
  );
}
