import { forwardRef } from "react";
import { useZuvirStatus } from "../../core/queries";
import { buttonTip, useZuvirStore, zuvirWords } from "../../state/zuvir";
import { Tooltip } from "../ui/Tooltip";

/** The wheel mark: twelve dots on a ring, a circle and a small box inside. */
export function WheelMark({ className }: { className?: string }) {
  const dots = Array.from({ length: 12 }, (_, i) => {
    const a = (i / 12) * Math.PI * 2 - Math.PI / 2;
    return <circle key={i} cx={9 + 7.75 * Math.cos(a)} cy={9 + 7.75 * Math.sin(a)} r={i === 0 ? 1.25 : 0.92} fill="currentColor" />;
  });
  return (
    <svg viewBox="0 0 18 18" width="18" height="18" className={className} aria-hidden="true">
      {dots}
      <circle cx="9" cy="9" r="5.55" fill="none" stroke="currentColor" strokeWidth="0.8" />
      <rect x="7" y="7" width="4" height="4" rx="0.6" fill="none" stroke="currentColor" strokeWidth="0.8" />
    </svg>
  );
}

/** Press: closes the wheel when open, else opens it. */
export function toggleZuvir() {
  const z = useZuvirStore.getState();
  if (z.phase !== "closed") void z.closeZuvir();
  else z.open();
}

export const ZuvirButton = forwardRef<HTMLButtonElement, { raised?: boolean }>(function ZuvirButton({ raised = false }, ref) {
  const status = useZuvirStatus();
  const phase = useZuvirStore((s) => s.phase);
  const availability = status.data?.availability;
  if (availability === "not_mac") return null;
  const open = phase !== "closed";
  const blocked = !open && (availability === "needs_macos14" || availability === "move_first");
  const button = (
    <button
      ref={ref}
      type="button"
      className={`nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm ${raised ? "ndx-zuvir__raised" : ""}`}
      aria-label={zuvirWords.name}
      aria-pressed={open}
      aria-disabled={blocked || undefined}
      data-wheel-button={raised ? undefined : ""}
      data-wheel-raised={raised ? "" : undefined}
      onClick={() => !blocked && toggleZuvir()}
    >
      <WheelMark />
    </button>
  );
  return raised ? button : <Tooltip label={buttonTip(availability)}>{button}</Tooltip>;
});
