// Calls in the desktop host, whose WebKitGTK has no WebRTC: a peer in a voice
// channel shows in the channel list and the voice pane, and the pane gives the
// WebRTC text in place of a join that could never work; no OpenID token is
// asked for.
import { describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { useHostSession } from '../../testing/host/use-host-session';
import { en } from '../../ui/shell/i18n/en';

const MEMBER = 'org.matrix.msc3401.call.member';

describe('calls in the desktop host', () => {
  const session = useHostSession();

  test('occupancy shows; the pane offers no join, shows the WebRTC text and asks for no OpenID token', async () => {
    session.hs.seed.user({ username: 'caller', password: 'Caller-pass-1!' });
    const pat = session.hs.seed.user({ username: 'pat', displayname: 'Pat' });
    const room = session.hs.seed.room({
      creator: pat.userId,
      name: 'Lounge',
      members: ['@caller:localhost'],
      creation_content: { type: 'org.matrix.msc3417.call' },
      power_level_content_override: { events: { [MEMBER]: 0 } },
    });
    session.hs.seed.event({
      roomId: room,
      sender: pat.userId,
      type: MEMBER,
      stateKey: `_${pat.userId}_PATDEV_m.call`,
      content: {
        application: 'm.call',
        call_id: '',
        scope: 'm.room',
        device_id: 'PATDEV',
        expires: 7_200_000,
        created_ts: Date.now(),
        focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
        foci_preferred: [{ type: 'livekit', livekit_service_url: 'https://127.0.0.1:9/', livekit_alias: room }],
      },
    });

    const host = session.launch({
      page: '/login',
      script: `(async () => {
        ${pageHelpers()}
        try {
          ${signInSteps(session.hs.url, 'caller', 'Caller-pass-1!')}
          const row = await until('the voice channel with its occupant', () => document.querySelector('[data-channel-id="${room}"] [data-participant="${pat.userId}"]') && document.querySelector('[data-channel-id="${room}"] button'));
          row.click();
          await until('the occupant in the pane', () => document.querySelector('[data-voice-view="${room}"] [data-occupant="${pat.userId}"]'));
          const idle = document.querySelector('[data-voice-view="${room}"] [data-call-body="idle"]');
          const buttons = [...document.querySelectorAll('[data-voice-view] button')].map((b) => b.textContent);
          report('idle-body', { text: idle ? idle.innerText : '', buttons, peerConnection: typeof RTCPeerConnection });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 120_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const body = await Promise.race([host.waitForReport<{ text: string; buttons: string[]; peerConnection: string }>('idle-body', 90_000), failed]);
      expect(body.peerConnection).toBe('undefined');
      for (const part of ['Lounge', '1 person', 'Pat', en.errors.webrtcNotSupported]) expect(body.text).toContain(part);
      expect(body.buttons).not.toContain('Join Voice Channel');
      expect(session.hs.requestsTo('POST', /\/openid\/request_token$/)).toEqual([]);
    } finally {
      await host.kill();
    }
  }, 180_000);
});
