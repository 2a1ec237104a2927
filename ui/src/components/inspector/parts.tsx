// The building blocks every inspector is made of: the header, the readout
// band and its cards, sections with their rows, lists, bars and the skeleton.

import { Plus } from "lucide-react";
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { barFraction, cardTooltip } from "./text";

export function InspectorHeader({ title, actions }: { title: string; actions?: ReactNode }) {
  return (
    <header className="flex flex-col items-stretch">
      <h2 className="truncate text-center text-[18px] leading-tight font-medium text-ink" title={title}>
        {title}
      </h2>
      {actions && <div className="mt-3 flex flex-wrap items-center justify-center gap-1.5">{actions}</div>}
    </header>
  );
}

export function ReadoutBand({ children }: { children: ReactNode }) {
  return <div className="grid grid-cols-2 gap-2.5">{children}</div>;
}

export interface ReadoutCardProps {
  label: string;
  value: ReactNode;
  size?: "lg" | "sm";
  sub?: ReactNode;
  subTitle?: string;
  adornment?: ReactNode;
  corner?: ReactNode;
  title?: string;
  tabular?: boolean;
  /** Narrow inspectors set the figures a step smaller. */
  narrow?: boolean;
}

export function ReadoutCard({ label, value, size = "lg", sub, subTitle, adornment, corner, title, tabular = true, narrow }: ReadoutCardProps) {
  const big = size === "lg" ? (narrow ? 22 : 26) : narrow ? 16 : 19;
  return (
    <div
      className="relative flex min-h-[66px] min-w-0 flex-col justify-between gap-1 rounded-md border border-hairline bg-panel px-3 py-2"
      title={cardTooltip(title, subTitle, value, sub)}
      data-testid={`card-${label}`}
    >
      <div className="flex min-w-0 items-center gap-1.5 pr-6 text-[12px] text-ink-muted">
        {adornment}
        <span className="truncate">{label}</span>
      </div>
      <div className={`truncate leading-none text-ink ${tabular ? "tabular-nums" : ""}`} style={{ fontSize: big }}>
        {value}
      </div>
      {sub !== undefined && sub !== null && <div className="min-w-0 truncate text-[12px] text-ink-muted">{sub}</div>}
      {corner && <div className="absolute top-1.5 right-1.5">{corner}</div>}
    </div>
  );
}

export function InspectorSection({ title, count, unit, children }: { title: string; count?: number; unit?: string; children: ReactNode }) {
  return (
    <section className="mt-7" aria-label={title}>
      <div className="sticky top-0 z-[1] mb-1.5 flex h-7 items-center gap-2 bg-panel text-[12px] text-ink-muted">
        <h3 className="font-medium">{title}</h3>
        {count !== undefined && <span className="nd-count tabular-nums">{count.toLocaleString()}</span>}
        {unit && <span>{unit}</span>}
      </div>
      <div>{children}</div>
    </section>
  );
}

export function InspectorRow({ label, value, wide, last }: { label: string; value: ReactNode; wide?: boolean; last?: boolean }) {
  return (
    <div
      className={`flex min-h-8 gap-3 py-1.5 text-body ${wide ? "flex-col items-stretch" : "items-center justify-between"} ${last ? "" : "border-b border-hairline"}`}
      role="group"
      aria-label={label}
    >
      <span className="shrink-0 text-ink-muted">{label}</span>
      <span className={`min-w-0 text-ink ${wide ? "break-words" : "truncate text-right"}`}>{value}</span>
    </div>
  );
}

export function InspectorList({ children, empty, count }: { children: ReactNode; empty: string; count: number }) {
  if (count === 0) return <div className="py-6 text-center text-body text-ink-muted">{empty}</div>;
  return <ul className="flex flex-col">{children}</ul>;
}

export function InspectorListRow({
  primary,
  trailing,
  onClick,
  title,
  last,
}: {
  primary: ReactNode;
  trailing?: ReactNode;
  onClick?: () => void;
  title?: string;
  last?: boolean;
}) {
  const inner = (
    <>
      <span className="min-w-0 flex-1 truncate text-left">{primary}</span>
      {trailing !== undefined && <span className="flex shrink-0 items-center gap-2 text-ink-muted">{trailing}</span>}
    </>
  );
  const cls = `flex min-h-8 w-full items-center gap-3 py-1.5 text-body ${last ? "" : "border-b border-hairline"}`;
  return (
    <li title={title}>
      {onClick ? (
        <button type="button" className={`${cls} rounded-sm hover:bg-raised`} onClick={onClick}>
          {inner}
        </button>
      ) : (
        <div className={cls}>{inner}</div>
      )}
    </li>
  );
}

/** A number (tabular, right-aligned) and a 64-pixel meter filled to value ÷ max. */
export function Bar({ value, max, title }: { value: number; max: number; title?: string }) {
  return (
    <span className="flex items-center gap-2" title={title}>
      <span className="w-8 text-right tabular-nums">{value.toLocaleString()}</span>
      <span className="relative h-1.5 w-16 overflow-hidden rounded-full bg-raised" aria-hidden="true">
        <span className="absolute inset-y-0 left-0 rounded-full bg-ink-muted" style={{ width: `${barFraction(value, max) * 100}%` }} />
      </span>
    </span>
  );
}

const bar = (w: string, h = 12) => <div className="animate-pulse rounded-sm bg-raised" style={{ width: w, height: h }} />;

export function InspectorSkeleton() {
  return (
    <div className="flex flex-col gap-4 p-4" aria-busy="true" aria-label="Loading" data-testid="inspector-skeleton">
      <div className="flex justify-center">{bar("60%", 20)}</div>
      <div className="flex justify-center gap-1.5">
        {[0, 1, 2, 3, 4].map((i) => (
          <div key={i} className="size-7 animate-pulse rounded-sm bg-raised" />
        ))}
      </div>
      <div className="grid grid-cols-2 gap-2.5">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="animate-pulse rounded-md border border-hairline bg-raised/40" style={{ height: 94 }} />
        ))}
      </div>
      <div className="flex flex-col gap-3">
        {["80%", "64%", "72%", "56%", "68%"].map((w, i) => (
          <div key={i}>{bar(w)}</div>
        ))}
      </div>
    </div>
  );
}

// The "Add a tag" button that turns into a field: Return adds the typed tag
// and keeps the field open for the next, Escape or leaving it empty closes it.
export function TagAdder({ busy, full, fullTip, onAdd }: { busy: boolean; full: boolean; fullTip: string; onAdd: (tag: string) => void }) {
  const [adding, setAdding] = useState(false);
  const [text, setText] = useState("");
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      const t = text.trim();
      if (t === "" || busy) return;
      setText("");
      onAdd(t);
    } else if (e.key === "Escape") {
      e.stopPropagation();
      setText("");
      setAdding(false);
    }
  };
  return adding ? (
    <input
      autoFocus
      className="nd-input ndx-input--sm w-48"
      aria-label="New tag"
      placeholder="Type a tag, press Return"
      maxLength={48}
      // Read-only rather than disabled while a change runs, so the field keeps its focus.
      readOnly={busy}
      aria-disabled={busy ? "true" : undefined}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKey}
      onBlur={() => text.trim() === "" && setAdding(false)}
    />
  ) : (
    <button
      type="button"
      className="nd-btn nd-btn--ghost ndx-btn--xs"
      aria-disabled={full ? "true" : undefined}
      data-tip={full ? fullTip : undefined}
      title={full ? fullTip : undefined}
      onClick={() => !full && setAdding(true)}
    >
      <Plus aria-hidden="true" />
      Add a tag
    </button>
  );
}
