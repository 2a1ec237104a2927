// A button that stays focusable while it cannot be pressed, and says why in
// its tooltip.

import type { ReactNode } from "react";
import { Tooltip } from "./Tooltip";

export function ReasonButton({
  reason,
  onClick,
  children,
  className = "nd-btn nd-btn--sm",
  tip,
  disabled = false,
}: {
  /** Why it cannot be pressed now; null when it can. */
  reason: string | null | undefined;
  onClick: () => void;
  children: ReactNode;
  className?: string;
  /** The tooltip while it can be pressed. */
  tip?: string;
  /** Cannot be pressed for a moment that needs no words (a write running). */
  disabled?: boolean;
}) {
  const off = !!reason || disabled;
  const button = (
    <button type="button" className={className} aria-disabled={off ? "true" : undefined} onClick={() => !off && onClick()}>
      {children}
    </button>
  );
  const label = reason || tip;
  return label ? <Tooltip label={label}>{button}</Tooltip> : button;
}
