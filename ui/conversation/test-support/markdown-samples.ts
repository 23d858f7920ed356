// Message bodies for the tests of the Markdown reading: ordinary messages
// people write, each read as Markdown, and a seeded generator of short
// bodies made of Markdown's pieces.

const RELEASE_NOTES = `# Release notes for 2.4

We shipped a **lot** of fixes this week. Thanks to everyone who _tested_ the beta!

## What changed

- The sync loop now retries with [exponential backoff](https://en.wikipedia.org/wiki/Exponential_backoff) instead of a fixed delay.
- \`matrix-js-sdk\` was updated; see the [changelog](https://github.com/matrix-org/matrix-js-sdk/blob/develop/CHANGELOG.md#4300-2025-01-14).
- Fixed a crash when a room name holds only emoji 🎉.
  - Nested detail: the crash came from \`avatarColor("")\`.
- ~~Removed~~ Deprecated the old \`/devtools\` command.
- [x] signed
- [ ] notarised

1. Update your client.
2. Restart it.

> Note: if you run your own homeserver, make sure it is recent enough.
Older servers do not support authenticated media.

\`\`\`ts
export function backoff(attempt: number): number {
  return Math.min(30_000, 500 * 2 ** attempt) + Math.random() * 250;
}
\`\`\`

| Platform | Status | Notes |
| --- | :---: | ---: |
| Linux | ✅ | Flatpak and .deb |
| macOS | ⏳ | signing pending |

Questions? Ask in #dev:example.org or mail support@example.org. Docs: https://docs.example.org/guide/getting-started?ref=chat&utm_source=matrix
`;

const LINKS = Array.from(
  { length: 20 },
  (_, i) =>
    `- [Issue ${i}: something broke in module_${i}](https://github.com/example/project/issues/${1000 + i}?utm_source=chat&utm_campaign=triage_${i}#issuecomment-${99999 + i} "Issue ${i}")`,
).join('\n');

const QUOTED_REPLY = [
  '> On Monday, @bob:example.org wrote:',
  '> - the first point',
  'and a lazy line that continues it',
  '> - a second point with `code` and a [link](<https://example.org/a b>)',
  '>',
  '> > nested quote, *emphasis* and __strong__',
  '',
  'I agree with both points!',
].join('\n');

const REFERENCES = [
  'See [the guide][guide], [the FAQ] and ![the logo][logo].',
  '',
  'Heading',
  '=======',
  '',
  'Subheading',
  '----------',
  '',
  '    indented code',
  '    more code',
  '',
  '[guide]: https://example.org/guide "The guide"',
  '[the FAQ]: <https://example.org/faq>',
  "[logo]: https://example.org/logo.png 'Logo'",
].join('\n');

const CHAT = `hey @alice:example.org, did you see this? https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLFgq_2TQvOiD5&index=1 — it's *really* good!! also **don't** forget the meeting at 3pm :) \\*not\\* a joke. snake_case_name and another_one here, a < b > c, 2 * 3 * 4 = 24, see <https://example.org> or <mail@example.org>, path C:\\Users\\me\\file.txt and ~/projects/app_v2/src, www.example.org/path.`;

const LONG_URL = `Here is the map: [Berlin](https://www.google.com/maps/place/Berlin/@52.5069704,13.2846517,11z/data=!3m1!4b1!4m6!3m5!1s0x47a84e373f035901:0x42120465b5e3b70!8m2!3d52.52000659999999!4d13.404954!16zL20vMDE1NnE?entry=ttu&g_ep=EgoyMDI0MTAyOS4wIKXMDSoASAFQAw%3D%3D) and the doc (https://docs.google.com/document/d/1aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789abcdefghij/edit?usp=sharing&ouid=123456789012345678901&rtpof=true&sd=true).`;

const POEM = Array.from({ length: 110 }, (_, i) => `verse ${i}, still the same paragraph`).join('\n');

const PROSE =
  'Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod tempor incididunt ut labore et dolore magna aliqua! Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. '.repeat(
    17,
  );

/** Ordinary messages, each read as Markdown. */
export const ORDINARY_MARKDOWN: Record<string, string> = {
  'release notes': RELEASE_NOTES,
  'a list of links': LINKS,
  'a quoted reply': QUOTED_REPLY,
  'references and underlined headings': REFERENCES,
  'a chat message': CHAT,
  'long addresses': LONG_URL,
  'a poem of one paragraph': POEM,
  'prose of 3,900 characters': PROSE,
};

/** Markdown's pieces: its marks alone and in short runs, and small whole constructs. */
export const MARKDOWN_PIECES = [
  '[',
  ']',
  '(',
  ')',
  '<',
  '>',
  '`',
  '``',
  '\\',
  '*',
  '**',
  '_',
  '~',
  '~~',
  '!',
  '"',
  "'",
  ' ',
  '  ',
  '    ',
  'a',
  'word',
  '\n',
  '\n',
  '\n\n',
  ':',
  '/',
  '@',
  '.',
  '-',
  '---',
  '***',
  '=',
  '\t',
  '> ',
  '- ',
  '* ',
  '1. ',
  '# ',
  '```',
  '~~~',
  '|',
  '| a |',
  '|---|',
  'www.x.y',
  'http://a.b/c',
  'mailto:a@b.co',
  'a@b.co',
  '[a]: http://x',
  '"t"',
  '<div>',
  '<b>',
  '</a>',
  '&amp;',
  '[x]',
  '[ ] ',
  '![i](u)',
  '[l](u "t")',
  '[r][a]',
  '`c`',
  '*e*',
  '_e_',
  '**s**',
  '~~d~~',
  '<http://a.b>',
  '<a@b.co>',
];

/** A seeded random source: each call gives a whole number below `n`, the same series for the same seed. */
export function seededRandom(seed: number): (n: number) => number {
  let state = seed;
  return (n) => {
    state = (Math.imul(state, 1103515245) + 12345) & 0x7fffffff;
    return (state >>> 8) % n;
  };
}

/** `count` short bodies of Markdown's pieces in a random order, the same for the same seed. */
export function generatedMarkdown(count: number, seed: number): string[] {
  const next = seededRandom(seed);
  return Array.from({ length: count }, () => {
    let body = '';
    for (let i = next(30); i > 0; i--) body += MARKDOWN_PIECES[next(MARKDOWN_PIECES.length)];
    return body;
  });
}
