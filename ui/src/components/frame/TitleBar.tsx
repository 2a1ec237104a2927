import { BrandMark, Wordmark } from "../ui/Brand";
import { IS_MAC } from "../../core/platform";
import { ZOOM, useUiStore } from "../../state/ui";


/** The window's drag strip; on a Mac it leaves room for the window buttons. */
export function TitleBar({ flow, boot }: { flow: boolean; boot: boolean }) {
  const zoom = ZOOM[useUiStore((s) => s.textScale)];
  const inset = IS_MAC ? 84 / zoom : 16 / zoom;
  return (
    <div
      data-testid="title-bar"
      data-drag-region="deep"
      className={`flex items-center bg-titlebar select-none ${boot ? "reveal-boot-title" : ""}`}
      style={{ height: 44 / zoom, paddingLeft: inset, paddingRight: inset }}
    >
      {!flow && (
        <div className="nd-brand ndx-brand--band text-ink" style={{ fontSize: 17 }}>
          <BrandMark />
          <Wordmark className="h-[0.82em] w-auto" />
        </div>
      )}
    </div>
  );
}
