// Message content from another user, posted by a real peer through the test
// homeserver and shown in the real page in Chromium: bodies made to freeze
// the Markdown reader, formatted bodies of other formats, deep quotes, and
// markup that tries to run script or fetch from elsewhere. Every row shows,
// nothing runs, nothing is fetched.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';
import { Peer } from '../../testing/peer/peer';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
let beacon: Server;
let beaconUrl = '';
const beaconHits: string[] = [];

beforeAll(async () => {
  beacon = createServer((req, res) => {
    beaconHits.push(req.url ?? '');
    res.end();
  });
  await new Promise<void>((resolve) => beacon.listen(0, '127.0.0.1', resolve));
  beaconUrl = `http://127.0.0.1:${(beacon.address() as AddressInfo).port}`;
});
afterAll(async () => {
  await new Promise((resolve) => beacon?.close(resolve));
});
const chromium = useChromium('conversation', { homeserver: hs });

const WAIT = { timeout: 20_000, polling: 50 };
const HTML = 'org.matrix.custom.html';
type Win = { __conv: ConversationHarness; __pwned?: unknown };

/** A room of a fresh user and a peer, opened in the page after the peer has posted `contents`; their event ids in order. */
async function postedAndOpened(contents: Record<string, unknown>[]): Promise<{ page: Page; ids: string[] }> {
  const user = newUser(hs());
  const m = hs().seed.user({ username: `mallory-${user.name}` });
  const mallory = await Peer.start({
    baseUrl: hs().url,
    userId: m.userId,
    accessToken: m.accessToken,
    deviceId: m.deviceId,
    crypto: false,
    name: 'mallory',
  });
  chromium.track(mallory);
  const room = hs().seed.room({ creator: m.userId, name: 'Hostile', preset: 'public_chat', members: [user.userId] });
  await mallory.waitForRoom(room);
  const ids: string[] = [];
  for (const content of contents) ids.push((await mallory.client.sendEvent(room, 'm.room.message' as never, content as never)).event_id);

  const page = await chromium.signIn(user);
  await page.waitForFunction((id) => (window as unknown as Win).__conv.rooms().includes(id), room, WAIT);
  await page.evaluate((id) => (window as unknown as Win).__conv.selectRoom(id), room);
  await page.waitForSelector(`[data-timeline="${room}"] [data-event-id="${ids[ids.length - 1]}"]`, WAIT);
  return { page, ids };
}

/**
 * What the body of a row shows, a long body unfolded with its "Show more":
 * its text, how deep lists and quotes nest in it, and its HTML elements.
 */
function bodyOf(page: Page, eventId: string) {
  return page.evaluate(async (id) => {
    const body = document.querySelector(`[data-timeline] [data-event-id="${CSS.escape(id)}"] [data-body]`)!;
    const more = body.querySelector<HTMLElement>('[data-show-more]');
    if (more) {
      more.click();
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    let depth = 0;
    for (const el of body.querySelectorAll('ul, ol, blockquote')) {
      let d = 0;
      for (let e: Element | null = el; e && e !== body; e = e.parentElement) if (/^(UL|OL|BLOCKQUOTE)$/.test(e.tagName)) d++;
      depth = Math.max(depth, d);
    }
    return { text: body.textContent ?? '', depth, bold: body.querySelectorAll('b, strong').length, html: body.innerHTML };
  }, eventId);
}

const NESTED: [string, string, string, number][] = [
  ['a few thousand list markers in a row', '- '.repeat(1_900) + 'deepest', 'deepest', 16],
  ['list markers past the length read as Markdown', '- '.repeat(3_000) + 'deepest', 'deepest', 0],
  ['quotes and numbers in a row', '> 1. '.repeat(700) + 'deepest', 'deepest', 16],
  ['an indentation ladder', Array.from({ length: 60 }, (_, i) => ' '.repeat(2 * i) + '- rung').join('\n'), 'rung', 17],
  ['a run of emphasis openers', '*a **'.repeat(800), 'a', 0],
];

const FORMATS: [string, unknown][] = [
  ['another format', 'org.example.markup'],
  ['no format', undefined],
  ['a format that is not a string', { format: HTML }],
];

describe('hostile message content from a peer', () => {
  test('bodies made to freeze the Markdown reader, formatted bodies of other formats and a hundred nested quotes all show readably', async () => {
    const deepQuote = '<blockquote>'.repeat(100) + 'the innermost words' + '</blockquote>'.repeat(100);
    const { page, ids } = await postedAndOpened([
      ...NESTED.map(([, body]) => ({ msgtype: 'm.text', body })),
      ...FORMATS.map(([, format]) => ({ msgtype: 'm.text', body: 'the plain words', format, formatted_body: '<b>other words</b>' })),
      { msgtype: 'm.text', body: 'deep', format: HTML, formatted_body: deepQuote },
    ]);

    for (const [i, [name, , text, maxDepth]] of NESTED.entries()) {
      const shown = await bodyOf(page, ids[i]);
      expect(shown.text, name).toContain(text);
      expect(shown.depth, name).toBeLessThanOrEqual(maxDepth);
    }
    for (const [i, [name]] of FORMATS.entries()) {
      const shown = await bodyOf(page, ids[NESTED.length + i]);
      expect(shown.text, name).toBe('the plain words');
      expect(shown.bold, name).toBe(0);
    }

    const place = await page.evaluate(
      (id) => {
        const body = document.querySelector(`[data-event-id="${CSS.escape(id)}"] [data-body]`)!;
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
        let node: Node | null;
        while ((node = walker.nextNode()) && !node.textContent!.includes('innermost'));
        const range = document.createRange();
        range.selectNodeContents(node!);
        const words = range.getBoundingClientRect();
        const box = body.getBoundingClientRect();
        return { indent: words.left - box.left, width: words.width, height: words.height, boxHeight: box.height };
      },
      ids[ids.length - 1],
    );
    // The words stand near the row's start, on one line, and the quotes add little height.
    expect(place.indent).toBeLessThan(150);
    expect(place.height).toBeLessThan(30);
    expect(place.width).toBeGreaterThan(80);
    expect(place.boxHeight).toBeLessThan(200);
  });

  test('a link shows its real target on hover, one whose text names another address opens only after a yes, a mail link that attaches a file never', async () => {
    // [case, formatted body, the link's target, what a press does]
    type Press = 'opens' | 'asks' | 'refused';
    const LINKS: [string, string, string, Press][] = [
      ['a URL text leading elsewhere', '<a href="https://evil.example/">https://good.example/</a>', 'https://evil.example/', 'asks'],
      ['userinfo that reads as a host', '<a href="https://good.example@evil.example/">our page</a>', 'https://good.example@evil.example/', 'asks'],
      ['a Matrix id leading to a web address', '<a href="https://evil.example/id">@someone:good.example</a>', 'https://evil.example/id', 'asks'],
      ['an honest address', '<a href="https://good.example/page">https://good.example/page</a>', 'https://good.example/page', 'opens'],
      ['plain words', '<a href="https://evil.example/words">the notes</a>', 'https://evil.example/words', 'opens'],
      [
        'a mail link',
        '<a href="mailto:someone@good.example?subject=Hi&amp;body=line1%0D%0Aline2">write to us</a>',
        'mailto:someone@good.example?subject=Hi&body=line1%0D%0Aline2',
        'opens',
      ],
      [
        'a mail link that attaches a file',
        '<a href="mailto:someone@good.example?attach=/etc/passwd">write to us</a>',
        'mailto:someone@good.example?attach=/etc/passwd',
        'refused',
      ],
      [
        'an encoded attachment field',
        '<a href="mailto:someone@good.example?subject=Hi&amp;%61ttach=%2Fetc%2Fpasswd">write to us</a>',
        'mailto:someone@good.example?subject=Hi&%61ttach=%2Fetc%2Fpasswd',
        'refused',
      ],
    ];
    const { page, ids } = await postedAndOpened([
      ...LINKS.map(([, html]) => ({ msgtype: 'm.text', body: 'a link', format: HTML, formatted_body: html })),
      // The same deception written in Markdown.
      { msgtype: 'm.text', body: '[https://good.example/](https://evil.example/md)' },
    ]);
    await page.evaluate(() => {
      const w = window as unknown as { __opened: string[] };
      w.__opened = [];
      window.open = (url?: string | URL) => {
        w.__opened.push(String(url));
        return null;
      };
    });
    const opened = () => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened.splice(0));

    const cases: [string, string, string, Press][] = [...LINKS, ['Markdown', '', 'https://evil.example/md', 'asks']];

    for (const [i, [name, , target, press]] of cases.entries()) {
      const link = page.locator(`[data-timeline] [data-event-id="${ids[i]}"] [data-body] a`);
      // Pointed at only once it is drawn in view and holds still: the row may
      // still be moving as the timeline settles at its bottom.
      await link.scrollIntoViewIfNeeded(WAIT);
      await page.waitForFunction(
        async (id) => {
          const a = document.querySelector(`[data-timeline] [data-event-id="${CSS.escape(id)}"] [data-body] a`);
          if (!a) return false;
          const before = a.getBoundingClientRect();
          await new Promise(requestAnimationFrame);
          await new Promise(requestAnimationFrame);
          const after = a.getBoundingClientRect();
          const x = after.left + after.width / 2;
          const y = after.top + after.height / 2;
          return before.top === after.top && before.left === after.left && a.contains(document.elementFromPoint(x, y));
        },
        ids[i],
        WAIT,
      );
      await link.hover();
      await page.waitForFunction((t) => document.querySelector('[data-link-status]')?.textContent === t, target, WAIT);
      await page.mouse.move(0, 0);
      await page.waitForFunction(() => !document.querySelector('[data-link-status]'), undefined, WAIT);

      await link.click();
      if (press === 'refused') {
        // Said in a notice; nothing leaves the page.
        await page.waitForFunction(
          () => document.querySelector('[data-notice]')?.textContent?.startsWith('This link was not opened'),
          undefined,
          WAIT,
        );
        await page.locator('[data-notice-close]').click();
        expect(await opened(), name).toEqual([]);
        continue;
      }
      if (press === 'opens') {
        expect(await opened(), name).toEqual([target]);
        expect(await page.locator('[data-link-confirm]').count(), name).toBe(0);
        continue;
      }
      const dialog = page.locator('[role="dialog"]:has([data-link-confirm])');
      await dialog.waitFor(WAIT);
      expect(await dialog.locator('[data-link-confirm-target]').textContent(), name).toBe(target);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached', ...WAIT });
      expect(await opened(), name).toEqual([]);

      await link.click();
      await dialog.getByRole('button', { name: 'Open', exact: true }).click();
      await dialog.waitFor({ state: 'detached', ...WAIT });
      expect(await opened(), name).toEqual([target]);
    }
  });

  test('a direction override inside a link, emphasis or code ends with it: the words after it keep their order', async () => {
    const RLO = '\u202e';
    // [case, content]; each body's last words are "after it all".
    const CASES: [string, Record<string, unknown>][] = [
      ['a Markdown link', { msgtype: 'm.text', body: `[abc${RLO}def](https://good.example/) after it all` }],
      ['Markdown emphasis', { msgtype: 'm.text', body: `*abc${RLO}def* after it all` }],
      ['Markdown code', { msgtype: 'm.text', body: `\`abc${RLO}def\` after it all` }],
      [
        'an HTML link',
        { msgtype: 'm.text', body: 'x', format: HTML, formatted_body: `<a href="https://good.example/">abc${RLO}def</a> after it all` },
      ],
      ['HTML strong text', { msgtype: 'm.text', body: 'x', format: HTML, formatted_body: `<p><strong>abc${RLO}def</strong> after it all</p>` }],
      [
        'an HTML span',
        { msgtype: 'm.text', body: 'x', format: HTML, formatted_body: `<span data-mx-color="#ff0000">abc${RLO}def</span> after it all` },
      ],
    ];
    const { page, ids } = await postedAndOpened(CASES.map(([, content]) => content));
    for (const [i, [name]] of CASES.entries()) {
      // Where each letter of the words after the piece is drawn, and where the piece ends.
      const placed = await page.evaluate((id) => {
        const body = document.querySelector(`[data-timeline] [data-event-id="${CSS.escape(id)}"] [data-body]`)!;
        const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
        let node: Node | null;
        while ((node = walker.nextNode()) && !node.textContent!.includes('after it all'));
        const piece = node!.previousSibling as Element;
        const range = document.createRange();
        const lefts: number[] = [];
        const text = node!.textContent!;
        for (let k = text.indexOf('after'); k < text.length; k++) {
          if (text[k] === ' ') continue;
          range.setStart(node!, k);
          range.setEnd(node!, k + 1);
          lefts.push(range.getBoundingClientRect().left);
        }
        return { lefts, pieceRight: piece.getBoundingClientRect().right };
      }, ids[i]);
      expect(placed.lefts.length, name).toBe('afteritall'.length);
      // Left to right in the order written, all after the piece.
      for (let k = 1; k < placed.lefts.length; k++) expect(placed.lefts[k], name).toBeGreaterThan(placed.lefts[k - 1]);
      expect(placed.lefts[0], name).toBeGreaterThanOrEqual(placed.pieceRight - 1);
    }
  });

  test('marks stacked by the hundred on each letter stay inside their row: the rows above and below look the same without them', async () => {
    // Every combining mark of U+0300 to U+036F, above, below and through the letter, in turn.
    const marks = Array.from({ length: 240 }, (_, i) => String.fromCodePoint(0x300 + (i % 0x70))).join('');
    const zalgo = ['Z', 'a', 'l', 'g', 'o'].map((letter) => letter + marks).join('');
    const stacked: [string, Record<string, unknown>][] = [
      ['plain text', { msgtype: 'm.text', body: zalgo }],
      ['Markdown emphasis', { msgtype: 'm.text', body: `**${zalgo}**` }],
      ['formatted', { msgtype: 'm.text', body: zalgo, format: HTML, formatted_body: `<i>${zalgo}</i>` }],
    ];
    const plain = (body: string) => ({ msgtype: 'm.text', body });
    const { page, ids } = await postedAndOpened([
      plain('above'),
      ...stacked.flatMap(([, content], i) => [content, plain(`below ${i}`)]),
      plain('the end'),
    ]);

    const rowOf = (id: string) => page.locator(`[data-timeline] [data-event-id="${id}"]`);
    const shot = async (id: string) => page.screenshot({ clip: (await rowOf(id).boundingBox())!, animations: 'disabled' });
    const setShown = (id: string, shown: boolean) =>
      page.evaluate(
        ([i, s]) => {
          const body = document.querySelector<HTMLElement>(`[data-timeline] [data-event-id="${CSS.escape(i)}"] [data-body]`)!;
          body.style.visibility = s ? '' : 'hidden';
        },
        [id, shown] as const,
      );
    await page.mouse.move(1, 1);
    for (const [i, [name]] of stacked.entries()) {
      const id = ids[1 + 2 * i];
      for (const neighbour of [ids[2 * i], ids[2 + 2 * i]]) {
        const withMarks = await shot(neighbour);
        await setShown(id, false);
        const without = await shot(neighbour);
        await setShown(id, true);
        expect.soft(withMarks.equals(without), `${name}: the row ${neighbour === ids[2 * i] ? 'above' : 'below'}`).toBe(true);
      }
    }
  });

  test('markup that tries to run script or fetch from elsewhere does neither', async () => {
    const b = () => `${beaconUrl}/${Math.random().toString(36).slice(2)}`;
    const contents = [
      {
        msgtype: 'm.text',
        body: 'x',
        format: HTML,
        formatted_body: `<img src="${b()}" onerror="window.__pwned=1"><img src=x onerror="window.__pwned=2">`,
      },
      {
        msgtype: 'm.text',
        body: 'x',
        format: HTML,
        formatted_body: `<a href="javascript:window.__pwned=3">press</a><script>window.__pwned=4</script>`,
      },
      {
        msgtype: 'm.text',
        body: 'x',
        format: HTML,
        formatted_body: `<svg><image href="${b()}" onload="window.__pwned=5"/></svg><iframe src="${b()}"></iframe>`,
      },
      {
        msgtype: 'm.text',
        body: 'x',
        format: HTML,
        formatted_body: `<p style="background:url(${b()})">styled</p><video src="${b()}" autoplay></video>`,
      },
      { msgtype: 'm.text', body: 'x', format: 'org.example.markup', formatted_body: `<img src="${b()}" onerror="window.__pwned=6">` },
      { msgtype: 'm.text', body: `![seen](${b()}) <img src="${b()}" onerror="window.__pwned=7"> [press](javascript:window.__pwned=8)` },
      { msgtype: 'm.text', body: '- '.repeat(1_900) + `![deep](${b()})` },
      { msgtype: 'm.image', body: 'picture', url: b() },
    ];
    const { page } = await postedAndOpened(contents);
    // Links in the rows lead nowhere that runs script.
    const hrefs = await page.$$eval('[data-timeline] [data-body] a[href]', (as) => as.map((a) => a.getAttribute('href')!));
    expect(hrefs.filter((h) => /^\s*javascript:/i.test(h))).toEqual([]);
    await page.waitForTimeout(1_500);
    expect(await page.evaluate(() => (window as unknown as Win).__pwned)).toBeUndefined();
    expect(beaconHits).toEqual([]);
  });
});
