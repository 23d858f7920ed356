import { describe, expect, test } from 'vitest';
import { linkMayLeave, mailtoRefused } from './outgoing-link';
import mailLinks from '../../../../testing/fixtures/mail-links.json';

// The desktop host checks mail links by the same table: a case added there runs against both builds.
const MAIL_LINKS = mailLinks.groups.flatMap((group) => group.cases as [string, boolean][]);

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
