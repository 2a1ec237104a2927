// Small controls of the list pages' toolbars.

import { Search, X } from "lucide-react";
import type { ReactNode } from "react";
import { SEARCH_TEXT_MAX } from "../../core/limits";

export function FilterField({
  label,
  value,
  onChange,
  placeholder = "Filter",
  width,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  /** The width the toolbar fitting gave it; without one it grows and shrinks with the bar. */
  width?: number;
}) {
  return (
    <label
      className="nd-search ndx-search--sm relative flex min-w-[140px] max-w-[420px] flex-1 basis-[224px] items-center gap-2"
      style={width ? { width, flexGrow: 0, flexBasis: width } : undefined}
    >
      <Search className="size-3.5 shrink-0 text-ink-muted" aria-hidden="true" />
      <input className="min-w-0 flex-1 bg-transparent outline-none" maxLength={SEARCH_TEXT_MAX} aria-label={label} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
      {value && (
        <button type="button" aria-label="Clear filter" className="text-ink-muted hover:text-ink" onClick={() => onChange("")}>
          <X className="size-3.5" aria-hidden="true" />
        </button>
      )}
    </label>
  );
}

export function Segmented<T extends string>({
  label,
  options,
  value,
  onChange,
  vertical,
  fill,
}: {
  label: string;
  options: readonly (readonly [T, ReactNode])[];
  value: T;
  onChange: (v: T) => void;
  vertical?: boolean;
  /** Fills the width its container gives it (a fitted toolbar's item). */
  fill?: boolean;
}) {
  return (
    <div className={`nd-segmented ${vertical ? "flex-col items-stretch" : fill ? "ndx-segmented--fill" : "flex"}`} role="radiogroup" aria-label={label}>
      {options.map(([v, l]) => (
        <button key={v} type="button" role="radio" aria-checked={value === v} aria-pressed={value === v} onClick={() => onChange(v)} className={vertical ? "text-left" : undefined}>
          {l}
        </button>
      ))}
    </div>
  );
}

export function SwitchField({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex shrink-0 cursor-pointer items-center gap-2 text-body text-ink-muted">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}
