// Small line icons of the call views.

export function MicGlyph({ className, struck = false }: { className?: string; struck?: boolean }) {
  return (
    <svg viewBox="0 0 16 16" className={className ?? 'size-4'} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
      <rect x={6} y={2} width={4} height={8} rx={2} />
      <path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2" strokeLinecap="round" />
      {struck && <path d="M2.5 2.5l11 11" strokeLinecap="round" />}
    </svg>
  );
}

export function SpeakerGlyph({ className, struck = false }: { className?: string; struck?: boolean }) {
  return (
    <svg viewBox="0 0 16 16" className={className ?? 'size-4'} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
      <path d="M2.5 6h2.5l3.5-3v10L5 10H2.5z" strokeLinejoin="round" />
      <path d="M11 5.5a3.5 3.5 0 0 1 0 5" strokeLinecap="round" />
      {struck && <path d="M2.5 2.5l11 11" strokeLinecap="round" />}
    </svg>
  );
}

export function HangUpGlyph({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 16 16" className={className ?? 'size-4'} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.4}>
      <path d="M2 9.5c3.5-3 8.5-3 12 0l-1.5 2-2.5-1V9c-1.3-.4-2.7-.4-4 0v1.5l-2.5 1z" strokeLinejoin="round" />
    </svg>
  );
}
