// The administration dialogs in the desktop host (WebKitGTK under Xvfb): a
// dialog opened in the real window is fetched from the asset table on its
// first opening, not at start-up.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { useHostSession } from '../../testing/host/use-host-session';

describe('administration dialogs in the desktop host', () => {
  const session = useHostSession();

  test('the room settings dialog loads its module from the asset table when first opened', async () => {
    session.hs.seed.user({ username: 'admin', password: 'Admin-pass-1!' });
    // Two further members, so the room is a channel rather than a direct message.
    const members = ['carol', 'dave'].map((username) => session.hs.seed.user({ username }).userId);
    const room = session.hs.seed.room({ creator: '@admin:localhost', name: 'Host admin', preset: 'public_chat', members });

    // The dialog's own chunk in the built page, which the host packed into its asset table.
    const assets = join(import.meta.dirname, '../../dist/assets');
    const file = readdirSync(assets).find((f) => /^room-settings-modal-.*\.js$/.test(f));
    expect(file).toBeDefined();
    const chunk = `/assets/${file}`;
    const bytes = statSync(join(assets, file!)).size;

    const host = session.launch({
      page: '/login',
      script: `(async () => {
        ${pageHelpers()}
        const chunk = ${JSON.stringify(chunk)};
        const referenced = () => document.querySelectorAll('script[src*="room-settings-modal"], link[href*="room-settings-modal"]').length;
        try {
          ${signInSteps(session.hs.url, 'admin', 'Admin-pass-1!')}
          (await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
          const before = referenced();
          (await until('the settings button', () => document.querySelector('[data-header-button="settings"]'))).click();
          await until('the dialog', () => document.querySelector('[data-room-settings="${room}"] input[data-room-settings-name]'));
          const served = await fetch(chunk).then(async (r) => ({ status: r.status, type: r.headers.get('Content-Type'), bytes: (await r.arrayBuffer()).byteLength }));
          report('done', { before, served, name: document.querySelector('input[data-room-settings-name]').value });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 120_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const done = await Promise.race([host.waitForReport<{ before: number; served: unknown; name: string }>('done', 110_000), failed]);
      // Nothing in the page named the chunk before the dialog opened; the dialog drew from it, served from the table.
      expect(done).toEqual({ before: 0, served: { status: 200, type: 'text/javascript', bytes }, name: 'Host admin' });
    } finally {
      await host.kill();
    }
  }, 180_000);
});
