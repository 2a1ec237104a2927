// Where the mini game shows: a popover above the sidebar's "Play" button and
// a large dialog. The game's module is loaded the first time either opens.

import { lazy, Suspense, useRef } from "react";
import { Dialog } from "@base-ui/react/dialog";
import { Popover } from "@base-ui/react/popover";
import { Gamepad2 } from "lucide-react";
import { usePortalHost } from "../ui/portalHost";
import { Tooltip } from "../ui/Tooltip";
import { useUiStore } from "../../state/ui";

const DoodleGame = lazy(() => import("./DoodleGame"));

// The "Play" button the large dialog gives the focus back to.
let playButton: HTMLElement | null = null;

export function PlayButton({ collapsed }: { collapsed: boolean }) {
  const host = usePortalHost();
  const setLarge = useUiStore((s) => s.setGameLargeOpen);
  const ref = useRef<HTMLButtonElement>(null);
  const trigger = (
    <Popover.Trigger ref={ref} className={`nd-nav-item ndx-nav-item ${collapsed ? "justify-center !px-0" : ""}`} aria-label="Play">
      <Gamepad2 className="size-4 shrink-0" aria-hidden="true" />
      {!collapsed && <span className="truncate">Play</span>}
    </Popover.Trigger>
  );
  return (
    <Popover.Root>
      {collapsed ? <Tooltip label="Play" side="right">{trigger}</Tooltip> : trigger}
      <Popover.Portal container={host}>
        <Popover.Positioner side="top" align="start" sideOffset={8}>
          <Popover.Popup className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup p-2" aria-label="Mini game">
            <Suspense fallback={<div style={{ width: 200, height: 260 }} />}>
              <PopoverGame
                onExpand={() => {
                  playButton = ref.current;
                  ref.current?.click();
                  setLarge(true);
                }}
              />
            </Suspense>
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

function PopoverGame({ onExpand }: { onExpand: () => void }) {
  return <DoodleGame size="small" onExpand={onExpand} />;
}

export function GameDialog() {
  const open = useUiStore((s) => s.gameLargeOpen);
  const setOpen = useUiStore((s) => s.setGameLargeOpen);
  const host = usePortalHost();
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (!o) {
          const back = playButton;
          playButton = null;
          requestAnimationFrame(() => back?.focus());
        }
      }}
    >
      <Dialog.Portal container={host}>
        <Dialog.Backdrop className="ndx-scrim pointer-events-auto fixed inset-0 z-40" />
        <Dialog.Popup className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup fixed top-1/2 left-1/2 z-50 -translate-x-1/2 -translate-y-1/2 p-3">
          <Dialog.Title className="sr-only">Mini game</Dialog.Title>
          <Suspense fallback={<div style={{ width: 400, height: 520 }} />}>
            <DoodleGame size="large" />
          </Suspense>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
