// Line icons of the start page: 24 units, stroke 1.5, current colour.
export type IconName = 'lock' | 'layers' | 'phone' | 'devices' | 'globe' | 'code' | 'monitor' | 'phone-device' | 'browser';

const PATHS: Record<IconName, string[]> = {
  lock: ['M6 10.5h12v9H6z', 'M8.5 10.5V8a3.5 3.5 0 0 1 7 0v2.5', 'M12 14.5v2'],
  layers: ['M12 4 3.5 8.5 12 13l8.5-4.5z', 'M3.5 12.5 12 17l8.5-4.5', 'M3.5 16.5 12 21l8.5-4.5'],
  phone: ['M6.5 4h3l1.5 4-2 1.2a9 9 0 0 0 4.8 4.8l1.2-2 4 1.5v3a2 2 0 0 1-2.2 2A15.5 15.5 0 0 1 4.5 6.2 2 2 0 0 1 6.5 4z'],
  devices: ['M3 5.5h13v9H3z', 'M6.5 18h6', 'M9.5 14.5V18', 'M17.5 9h3.5v10h-3.5z'],
  globe: [
    'M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 0 0 0-17z',
    'M3.5 12h17',
    'M12 3.5c2.5 2.6 3.5 5.4 3.5 8.5s-1 5.9-3.5 8.5c-2.5-2.6-3.5-5.4-3.5-8.5s1-5.9 3.5-8.5z',
  ],
  code: ['m8.5 8-4 4 4 4', 'm15.5 8 4 4-4 4', 'm13.5 5-3 14'],
  monitor: ['M3.5 4.5h17v11h-17z', 'M9 19.5h6', 'M12 15.5v4'],
  'phone-device': ['M7.5 3h9v18h-9z', 'M11 18h2'],
  browser: ['M3.5 5h17v14h-17z', 'M3.5 9h17', 'M6.5 7h.01', 'M9 7h.01'],
};

export function Icon({ name }: { name: IconName }) {
  return (
    <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {PATHS[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
