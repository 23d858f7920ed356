// Line icons of the header, the thread panel and the searches.

const base = { viewBox: '0 0 20 20', fill: 'none', stroke: 'currentColor', strokeWidth: 1.6, 'aria-hidden': true } as const;

export function SearchIcon({ className = 'size-5' }: { className?: string }) {
  return (
    <svg {...base} className={className}>
      <circle cx={8.5} cy={8.5} r={5} />
      <path d="M12.5 12.5 17 17" strokeLinecap="round" />
    </svg>
  );
}

export function PinIcon() {
  return (
    <svg {...base} className="size-5">
      <path d="M7 3h6l-1 5 3 3H5l3-3-1-5ZM10 11v6" strokeLinejoin="round" strokeLinecap="round" />
    </svg>
  );
}

export function GearIcon() {
  return (
    <svg {...base} className="size-5">
      <circle cx={10} cy={10} r={2.5} />
      <path d="M10 2.5v2M10 15.5v2M2.5 10h2M15.5 10h2M4.7 4.7l1.4 1.4M13.9 13.9l1.4 1.4M4.7 15.3l1.4-1.4M13.9 6.1l1.4-1.4" strokeLinecap="round" />
    </svg>
  );
}

export function PeopleIcon() {
  return (
    <svg {...base} className="size-5">
      <circle cx={7.5} cy={7} r={2.5} />
      <circle cx={13.5} cy={8} r={2} />
      <path d="M3 16c0-2.5 2-4 4.5-4s4.5 1.5 4.5 4M12 12.3c2.6-.4 5 .9 5 3.7" strokeLinecap="round" />
    </svg>
  );
}

export function CloseIcon() {
  return (
    <svg {...base} className="size-4">
      <path d="m5 5 10 10M15 5 5 15" strokeLinecap="round" />
    </svg>
  );
}

export function ChevronIcon({ left }: { left?: boolean }) {
  return (
    <svg {...base} className="size-4">
      <path d={left ? 'm12 5-5 5 5 5' : 'm8 5 5 5-5 5'} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function SendIcon() {
  return (
    <svg {...base} className="size-4">
      <path d="M3 10 17 3l-4 14-3-6-7-1Z" strokeLinejoin="round" />
    </svg>
  );
}
