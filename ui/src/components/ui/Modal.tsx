// The one frame of the program's own dialogs: scrim, centred panel, title.
// `onDismiss` gets Escape and outside clicks; it may ignore them.

import type { ReactNode, RefObject } from "react";
import { AlertDialog } from "@base-ui/react/alert-dialog";
import { Dialog } from "@base-ui/react/dialog";
import { usePortalHost } from "./portalHost";

export function Modal({
  open,
  onDismiss,
  title,
  children,
  maxWidth = "30rem",
  alert = false,
  blockOutside = false,
  initialFocus,
  testId,
}: {
  open: boolean;
  onDismiss: () => void;
  title: ReactNode;
  children: ReactNode;
  maxWidth?: string;
  alert?: boolean;
  blockOutside?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
  testId?: string;
}) {
  const host = usePortalHost();
  const Kit = alert ? AlertDialog : Dialog;
  return (
    <Kit.Root open={open} disablePointerDismissal={blockOutside || alert} onOpenChange={(o) => !o && onDismiss()}>
      <Kit.Portal container={host}>
        <Kit.Backdrop className="ndx-scrim pointer-events-auto fixed inset-0 z-40" />
        <Kit.Popup
          initialFocus={initialFocus}
          data-testid={testId}
          className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup fixed top-1/2 left-1/2 z-50 flex max-h-[86vh] w-[92vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-auto p-6 text-body"
          style={{ maxWidth }}
        >
          <Kit.Title className="nd-title text-ink">{title}</Kit.Title>
          {children}
        </Kit.Popup>
      </Kit.Portal>
    </Kit.Root>
  );
}

