// One-line use from a Vitest file: a LiveKit token service (and a refusing
// conference server for the production client) for the file's tests.
//
//   const hs = useHomeserver();
//   const rtc = useRtc(() => hs().url);

import { afterAll, beforeAll } from 'vitest';
import { startFocusService, type FocusService } from './focus-service';
import { startRefusingConference } from './refusing-conference';

export interface StartedRtc {
  focus: FocusService;
  conference: Awaited<ReturnType<typeof startRefusingConference>>;
}

export function useRtc(homeserverUrl: () => string): () => StartedRtc {
  let rtc: StartedRtc | undefined;
  beforeAll(async () => {
    const conference = await startRefusingConference();
    const focus = await startFocusService({ homeserverUrl: homeserverUrl(), conferenceUrl: conference.url });
    rtc = { focus, conference };
  });
  afterAll(async () => {
    await rtc?.focus.stop();
    await rtc?.conference.stop();
    rtc = undefined;
  });
  return () => {
    if (!rtc) throw new Error('The RTC services run only while the tests of this file run');
    return rtc;
  };
}
