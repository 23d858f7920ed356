import { describe, expect, test } from 'vitest';
import { linkMayLeave, mailtoRefused } from './outgoing-link';

// The same cases as the desktop host's own check of mail links: both builds refuse the same links.
const MAIL_LINKS: [string, boolean][] = [
  ['mailto:someone@example.org', false],
  ['mailto:someone@example.org?subject=Hello&body=attached%20below', false],
  ['mailto:someone@example.org?subject=attach', false],
  ['mailto:a@example.org?To=b@example.org&CC=c@example.org&bcc=d@example.org&In-Reply-To=%3Cid%40x%3E', false],
  ['mailto:someone@example.org?subject=Hello%3F%20Anyone', false],
  ['mailto:someone@example.org?body=50%25%20off', false],
  ['https://example.org/?attach=/etc/passwd', false],
  // Ordinary links of RFC 6068: encoded line breaks and tabs in the subject
  // and the text, a link with "?" and "&" in the text, a ";".
  ['mailto:a@b.example?subject=Hi&body=line1%0D%0Aline2', false],
  ['mailto:a@b.example?body=see%20https%3A%2F%2Fexample.org%2Fsearch%3Fq%3D1%26page%3D2', false],
  ['mailto:a@b.example?body=name%09value%0Anext', false],
  ['mailto:a@b.example?subject=Re%3A%09plan%0D%0A', false],
  ['mailto:a@b.example?body=x%26attach%3D/etc/passwd', false],
  ['mailto:a@b.example?subject=Hi;%20how%20are%20you', false],
  // A line break in the subject is the subject's text, not a header.
  ['mailto:a@example.org?subject=Hi%0D%0ABcc:%20x@example.org', false],
  ['mailto:someone@example.org?attachments-are-nice=1', true],
  ['mailto:someone@example.org?attach=/home/alice/.ssh/id_ed25519', true],
  ['mailto:someone@example.org?attachment=file:///etc/passwd', true],
  ['mailto:someone@example.org?subject=Hi&attach=%2Fetc%2Fpasswd', true],
  ['MAILTO:someone@example.org?ATTACH=/etc/passwd', true],
  ['mailto:someone@example.org?Attachment=/etc/passwd', true],
  ['mailto:someone@example.org?%61ttach=/etc/passwd', true],
  ['mailto:someone@example.org?%2561ttach=/etc/passwd', true],
  ['mailto:someone@example.org?%20attach%20=/etc/passwd', true],
  ['mailto:someone@example.org?subject=Hi;attach=/etc/passwd', true],
  ['mailto:someone@example.org?subject=Hi?attach=/etc/passwd', true],
  ['mailto:someone@example.org?body=line1%0D%0Aline2&attach=/etc/passwd', true],
  ['mailto:someone@example.org?attach', true],
  ['mailto:?to=someone@example.org&body=x&attachment=~/.bashrc', true],
  // Field separators and names that only appear once decoded, in the recipients.
  ['mailto:a@example.org%3Fattach=/etc/passwd', true],
  ['mailto:a@example.org%253Fattach%253D/etc/passwd', true],
  ['mailto:?to=a@example.org%26attach%3D/etc/passwd', true],
  ['mailto:?cc=a@example.org%3Battachment%3D/etc/passwd', true],
  // Control characters and NUL, encoded or not; line breaks only inside the subject and the text.
  ['mailto:a@example.org?attach%00=/etc/passwd', true],
  ['mailto:a@example.org?%0aattach=/etc/passwd', true],
  ['mailto:a@example.org?body=x%7F', true],
  ['mailto:a@example.org?body=x%00y', true],
  ['mailto:a@example.org?subject=Hi%07', true],
  ['mailto:a@example.org?to=b@example.org%0D%0ABcc:%20x@example.org', true],
  ['mailto:a@example.org?in-reply-to=%3Cid%0A%3E', true],
  ['mailto:a@example.org%0A', true],
  ['mailto:a@example.org\n?subject=x', true],
  ['mailto:a@example.org?body=line1\nline2', true],
  ['mailto:a@example.org%00', true],
  // Fields the mail programs add of their own.
  ['mailto:a@example.org?x-mozilla-html=1', true],
  ['mailto:a@example.org?from=boss@example.org', true],
];

describe('mail links', () => {
  test.each(MAIL_LINKS)('%s refused: %s', (url, refused) => {
    expect(mailtoRefused(url)).toBe(refused);
  });
});

describe('links that may leave the program', () => {
  test.each([
    ['https://example.org/a?b#c', true],
    ['HTTP://example.org/', true],
    ['tel:+4912345', true],
    ['mailto:someone@example.org?subject=Hi&body=line1%0D%0Aline2', true],
    ['mailto:someone@example.org?attach=/etc/passwd', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['xmpp:someone@example.org', false],
    ['matrix:u/someone:example.org', false],
    ['ftp://example.org/file', false],
    ['vexlorin://localhost/', false],
    ['https:example.org', false],
    ['https://', false],
    ['https://example.org/a b', false],
    ['', false],
  ])('%s: %s', (url, leaves) => {
    expect(linkMayLeave(url)).toBe(leaves);
  });
});
