// A named progress bar: `value` out of `max`, drawn as the theme's meter.

export function ProgressMeter({ label, value, max, wide = false }: { label: string; value: number; max: number; wide?: boolean }) {
  const fraction = max > 0 ? Math.min(1, Math.max(0, value / max)) : 0;
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={value}
      className="nd-meter ndx-meter--live shrink-0"
      style={{ ...(wide ? { width: "100%" } : {}), ["--nd-value" as string]: `${fraction * 100}%` }}
    />
  );
}
