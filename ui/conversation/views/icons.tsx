// Line icons of the header, the thread panel, the searches and the message rows.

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

export function MessageIcon({ d, className = 'size-4' }: { d: string; className?: string }) {
  return (
    <svg
      viewBox="0 0 24 24"
      className={className}
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={d} />
    </svg>
  );
}

export const MESSAGE_ICONS = {
  thread: 'M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.4A8 8 0 1 1 21 12z',
  reply: 'M9 14L4 9l5-5M4 9h11a5 5 0 0 1 5 5v6',
  download: 'M12 3v12M7 10l5 5 5-5M5 21h14',
  star: 'M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z',
  edit: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4',
  trash: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  smile: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM8 14s1.5 2 4 2 4-2 4-2M9 9h.01M15 9h.01',
  plus: 'M12 5v14M5 12h14',
};
