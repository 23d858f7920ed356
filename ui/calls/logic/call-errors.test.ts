import i18next from 'i18next';
import { describe, expect, test } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { initLocalisation } from '@/shell/i18n/localisation';
import { mapCallError } from './call-errors';

const langs = { en, de };

describe.each(['en', 'de'] as const)('mapCallError (%s)', (lng) => {
  const i18n = initLocalisation(i18next.createInstance(), { de, en }, { language: lng, cacheLanguage: false });
  const t = (k: string) => i18n.t(k);
  const errors = langs[lng].errors;

  test.each([
    ['NotAllowedError', errors.micPermissionDenied],
    ['PermissionDeniedError', errors.micPermissionDenied],
    ['NotFoundError', errors.micNotFound],
    ['NotReadableError', errors.micInUse],
    ['AbortError', errors.micInUse],
  ])('DOMException %s', (name, text) => {
    expect(mapCallError(new DOMException('Requested device not found', name), t)).toBe(text);
  });

  test.each([
    ['WebRTC is not available. Ubuntu/Debian ship WebKitGTK without WebRTC support.', errors.webrtcNotSupported],
    ['Media device APIs are not available. WebRTC calls require a secure context.', errors.webrtcNotSupported],
    ['LiveKit JWT request failed (403): {"errcode":"M_FORBIDDEN"}', errors.noCallPermission],
    ['You are not permitted to send this state event', errors.noCallPermission],
    [
      'LiveKit connection failed.\nSFU: https://sfu\nServer: wss://x\nrefused',
      `${errors.livekitConnectionFailed}\nLiveKit connection failed.\nSFU: https://sfu\nServer: wss://x\nrefused`,
    ],
    [
      // A port that happens to hold "403" is no refusal.
      'LiveKit connection failed.\nSFU: https://127.0.0.1:40309\nServer: ws://127.0.0.1:14030\nrefused',
      `${errors.livekitConnectionFailed}\nLiveKit connection failed.\nSFU: https://127.0.0.1:40309\nServer: ws://127.0.0.1:14030\nrefused`,
    ],
    ['could not createOffer: PeerConnection closed', `${errors.connectionFailed}\n\nDetails: could not createOffer: PeerConnection closed`],
    ['getUserMedia failed', errors.mediaDevicesFailed],
    ['Matrix sync entered error state', 'Matrix sync entered error state'],
    ['', errors.generic],
  ])('message %j', (message, text) => {
    expect(mapCallError(new Error(message), t)).toBe(text);
  });

  test('a thrown text and a thrown nothing', () => {
    expect(mapCallError('ICE failed', t)).toBe(`${errors.connectionFailed}\n\nDetails: ICE failed`);
    expect(mapCallError(undefined, t)).toBe(errors.generic);
  });

  test('the no-server text stays English in both languages', () => {
    const text = 'Could not find a LiveKit server for this room. Voice calls require a homeserver with LiveKit configured.';
    expect(mapCallError(new Error(text), t)).toBe(text);
  });
});
