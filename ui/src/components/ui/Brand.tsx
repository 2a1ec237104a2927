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

export function Wordmark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 104 20" className={className} role="img" aria-label="Quorvelle" data-testid="wordmark">
      <text
        x="0"
        y="15"
        fill="currentColor"
        style={{ font: "600 16px var(--nd-font-ui)", letterSpacing: "0.02em" }}
        textLength="102"
        lengthAdjust="spacingAndGlyphs"
      >
        Quorvelle
      </text>
    </svg>
  );
}
