import { RotateCw } from "lucide-react";

const numberFormat = new Intl.NumberFormat();

export function rescanText(count: number): string {
  return `${numberFormat.format(count)} project${count === 1 ? " needs" : "s need"} a rescan`;
}

export function RescanBar({ stale, scanning, onScan }: { stale: number; scanning: boolean; onScan: () => void }) {
  if (stale <= 0 || scanning) return null;
  return (
    <div className="flex items-center gap-3 border-b border-hairline bg-panel px-4 py-2 text-body" role="status">
      <RotateCw className="size-4 text-caution" aria-hidden="true" />
      <span className="text-ink">{rescanText(stale)}</span>
      <button type="button" className="nd-btn ndx-btn--xs ml-auto" onClick={onScan}>
        Scan now
      </button>
    </div>
  );
}
