import { describe, expect, test } from 'vitest';
import { linkTextMisleads, shownTarget } from './link-target';

describe('linkTextMisleads', () => {
  test.each([
    // [case, visible text, target, asks first]
    ['the same address', 'https://good.example/page', 'https://good.example/page', false],
    ['the same host, another path', 'https://good.example/', 'https://good.example/other?q=1', false],
    ['the same host with "www." and another case', 'WWW.Good.Example', 'https://good.example/', false],
    ['a domain without scheme naming the target', 'good.example/path', 'https://good.example/path', false],
    ['a URL naming another host', 'https://good.example/', 'https://evil.example/', true],
    ['a domain naming another host', 'good.example', 'https://evil.example/', true],
    ['a host that only starts like the claimed one', 'https://good.example/', 'https://good.example.evil.example/', true],
    ['invisible characters in the text change nothing', 'https://good\u200B.example/', 'https://evil.example/', true],
    ['userinfo in the target, text of the same string', 'https://good.example@evil.example/', 'https://good.example@evil.example/', true],
    ['userinfo in the target behind plain words', 'our page', 'https://good.example@evil.example/', true],
    ['a Matrix id linking to a web address', '@someone:good.example', 'https://evil.example/', true],
    ['a Matrix id linking to its own server still asks', '@someone:good.example', 'https://good.example/', true],
    ['a Matrix id linking to itself through matrix.to', '@someone:good.example', 'https://matrix.to/#/@someone:good.example', false],
    ['a Matrix id linking to itself, escaped', '@someone:good.example', 'https://matrix.to/#/%40someone%3Agood.example', false],
    ['a Matrix id linking to another id through matrix.to', '@someone:good.example', 'https://matrix.to/#/@other:evil.example', true],
    ['a room alias linking to itself through a matrix: URI', '#room:good.example', 'matrix:r/room:good.example', false],
    ['an e-mail address to the same address', 'someone@good.example', 'mailto:someone@good.example', false],
    ['an e-mail address to another host', 'someone@good.example', 'mailto:someone@evil.example', true],
    ['plain words', 'read the notes', 'https://evil.example/', false],
    ['a single word', 'here', 'https://evil.example/', false],
    ['no text at all', '', 'https://evil.example/', false],
    ['an IDN look-alike target behind the ASCII name', 'https://google.com/', 'https://gооgle.com/', true],
    ['an IDN text and the same IDN target', 'https://bücher.example/', 'https://xn--bcher-kva.example/', false],
    ['a target that does not parse', 'https://good.example/', 'not an address', false],
  ])('%s', (_case, text, href, asks) => {
    expect(linkTextMisleads(text, href)).toBe(asks);
  });

  test('a very long text is bounded and still read by its start', () => {
    const text = 'https://good.example/' + 'a'.repeat(200_000);
    const started = performance.now();
    expect(linkTextMisleads(text, 'https://evil.example/')).toBe(true);
    expect(performance.now() - started).toBeLessThan(50);
  });
});

test.each([
  ['a host in punycode', 'https://gооgle.com/x', 'https://xn--ggle-55da.com/x'],
  ['userinfo kept in sight', ' https://good.example@evil.example/ ', 'https://good.example@evil.example/'],
  ['an address that does not parse as given', 'mailto', 'mailto'],
])('shownTarget: %s', (_case, href, shown) => {
  expect(shownTarget(href)).toBe(shown);
});
