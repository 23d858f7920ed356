import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { FakeHost } from '../../../testing/fixtures/fake-host';
import { de } from '../i18n/de';
import { en } from '../i18n/en';
import { i18n, initLocalisation } from '../i18n/localisation';
import { useNoticeStore } from '../stores/notice-store';
import { openOutside } from './open-outside';

const REFUSED = 'mailto:someone@example.org?subject=Hi&%61ttach=%2Fetc%2Fpasswd';
const ORDINARY = 'mailto:someone@example.org?subject=Hi&body=line1%0D%0Aline2';

let open: ReturnType<typeof vi.fn>;
beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));
beforeEach(() => {
  open = vi.fn(() => null);
  vi.stubGlobal('window', { open });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  FakeHost.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useNoticeStore.getState().resetState();
});

const notices = () => useNoticeStore.getState().notices.map((n) => n.text);

test('in a browser: a link the rules admit opens in a new window without opener; a refused one never reaches window.open and is said', () => {
  expect(openOutside(ORDINARY)).toBe(true);
  expect(open).toHaveBeenCalledWith(ORDINARY, '_blank', 'noopener,noreferrer');
  expect(notices()).toEqual([]);

  for (const url of [REFUSED, 'mailto:a@example.org?attach=/etc/passwd', 'file:///etc/passwd', 'xmpp:someone@example.org']) {
    expect(openOutside(url), url).toBe(false);
  }
  expect(open).toHaveBeenCalledTimes(1);
  expect(notices()).toEqual([en.chat.linkRefused]);
});

test('in the host: the link goes to the URL opener, a refused one does not; a failure of the opener is said', async () => {
  const host = new FakeHost().install();
  host.on('plugin:opener|open_url', () => null);
  expect(openOutside(REFUSED)).toBe(false);
  expect(openOutside(ORDINARY)).toBe(true);
  await vi.waitFor(() => expect(host.calls.map((c) => c.args)).toEqual([{ url: ORDINARY }]));
  expect(open).not.toHaveBeenCalled();

  host.fail({ command: 'plugin:opener|open_url', error: 'no application is registered as handling this file' });
  expect(openOutside('https://example.org/')).toBe(true);
  await vi.waitFor(() => expect(notices()).toEqual([en.chat.linkRefused, en.chat.linkOpenFailed]));
});
