// The brand mark (a record seen from above, with its tone arm) and the
// wordmark. Both are our own drawings.

export function BrandMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 32 32" className={className} aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="qv-mark" x1="4" y1="4" x2="28" y2="28" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#8f99ff" />
          <stop offset="1" stopColor="#5561f0" />
        </linearGradient>
      </defs>
      <circle cx="15" cy="16" r="13" fill="url(#qv-mark)" />
      <circle cx="15" cy="16" r="9.25" fill="none" stroke="#0f1117" strokeOpacity="0.28" strokeWidth="1" />
      <circle cx="15" cy="16" r="5.75" fill="none" stroke="#0f1117" strokeOpacity="0.22" strokeWidth="1" />
      <circle cx="15" cy="16" r="2.6" fill="#0f1117" />
      <path d="M21.5 22.5 L29 30" stroke="#ededed" strokeWidth="2.6" strokeLinecap="round" />
    </svg>
  );
}

// The product name drawn as one stroked path of geometric letters.
const WORDMARK_PATH =
  "M0.5 8A6.5 6.5 0 1 0 13.5 8A6.5 6.5 0 1 0 0.5 8 M10.4 11.6L14 15.6 M17 6V11.5A3.5 3.5 0 0 0 24 11.5V6M24 11.5V15 M27.0 10.5A4.5 4.5 0 1 0 36.0 10.5A4.5 4.5 0 1 0 27.0 10.5 M39.5 6V15M39.5 10.3A4.2 4.2 0 0 1 44.6 6.2 M46 6L50 15L54 6 M56.5 10.5H65.5A4.5 4.5 0 1 0 64.2 13.7 M69.5 1V15M73.5 1V15 M76 10.5H85A4.5 4.5 0 1 0 83.7 13.7";

export function Wordmark({ className }: { className?: string }) {
  return (
    <svg viewBox="-1 0 88 17" className={className} role="img" aria-label="Quorvelle" data-testid="wordmark">
      <path d={WORDMARK_PATH} fill="none" stroke="currentColor" strokeWidth="1.7" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
