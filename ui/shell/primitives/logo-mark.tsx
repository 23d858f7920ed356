/** The logo drawing, sized and coloured by the caller (current text colour). */
export function LogoMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 16 16" className={className} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1}>
      <circle cx={8} cy={8} r={6.5} strokeOpacity={0.28} />
      <circle cx={8} cy={8} r={3.8} strokeOpacity={0.5} />
      <circle cx={8} cy={8} r={1.4} fill="currentColor" stroke="none" />
    </svg>
  );
}
