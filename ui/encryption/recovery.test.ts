import { expect, test } from 'vitest';
import { encodeRecoveryKey } from 'matrix-js-sdk/lib/crypto-api';
import { decodeKeyText } from './recovery';

const key = Uint8Array.from({ length: 32 }, (_, i) => (i * 7 + 200) % 256);
const encoded = encodeRecoveryKey(key)!;

test.each([
  ['as written, in groups', encoded],
  ['without blanks', encoded.replace(/ /g, '')],
  ['with tabs, line breaks and surrounding blanks', ` ${encoded.replace(/ /g, '\t')}\n`],
])('a key %s decodes to the same bytes', (_, text) => {
  expect(Array.from(decodeKeyText(text))).toEqual(Array.from(key));
});

test.each([
  ['a wrong prefix', encodeRecoveryKey(key)!.replace(/^E/, 'F'), /^The key text is not a valid key \(.+\)\.$/],
  [
    'a changed character (parity)',
    encoded.slice(0, -1) + (encoded.endsWith('a') ? 'b' : 'a'),
    /^The key text is not a valid key \(Incorrect parity\)\.$/,
  ],
  ['too short', encoded.slice(0, 20), /^The key text is not a valid key \(.+\)\.$/],
  ['not base58', '0OIl', /^The key text is not a valid key \(.+\)\.$/],
])('%s is refused as not a valid key, with the decoder message kept for the log', (_, text, msg) => {
  expect(() => decodeKeyText(text)).toThrow(msg);
});
