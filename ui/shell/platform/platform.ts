// Which platform the page runs on, resolved once per page.
import { useEffect, useState } from 'react';
import { hostPlatformName, isHost } from '../host/host-bridge';
import { platformFromHostAnswer, type Platform } from './logic/layout-mode';

let cached: Platform | null = null;
const waiting = new Set<(platform: Platform) => void>();

export async function detectPlatform(): Promise<Platform> {
  if (cached) return cached;
  let platform: Platform;
  if (!isHost()) {
    platform = 'web';
  } else {
    try {
      const answer = await hostPlatformName();
      platform = answer.ok ? platformFromHostAnswer(answer.value) : 'unknown';
      if (!answer.ok) console.warn('[platform] Platform query failed:', answer.error);
    } catch (err) {
      console.warn('[platform] Platform query failed:', err);
      platform = 'unknown';
    }
  }
  cached = platform;
  for (const notify of [...waiting]) notify(platform);
  return platform;
}

/** The cached platform, or "unknown" until it is resolved. */
export function usePlatform(): Platform {
  const [platform, setPlatform] = useState<Platform>(() => cached ?? 'unknown');
  useEffect(() => {
    if (cached) {
      setPlatform(cached);
      return;
    }
    let live = true;
    const onResolved = (p: Platform) => {
      if (live) setPlatform(p);
    };
    waiting.add(onResolved);
    void detectPlatform();
    return () => {
      live = false;
      waiting.delete(onResolved);
    };
  }, []);
  return platform;
}
