import type { Page } from 'playwright-core';

/**
 * What the page draws as text that only an emoji font can show: on a desktop
 * without one each of these is an empty box. That is every pictograph (but
 * the © and ® that every text font has), every character shown as an emoji by
 * default (flags' regional indicators among them) and every character asked
 * to show as one (U+FE0F). Text nodes, placeholders and tooltips of shown
 * elements count. Emoji drawn from the bundled images are pictures, not text;
 * each of those that is shown must have loaded (its alternative text would be
 * drawn otherwise). Each finding is described in a line.
 */
export async function glyphsNeedingEmojiFont(page: Page): Promise<string[]> {
  await page.waitForFunction(() => [...document.images].every((img) => !img.src.includes('/emoji/') || img.complete), undefined, {
    timeout: 10_000,
  });
  return page.evaluate(() => {
    const needsFont = /(?![©®])\p{Extended_Pictographic}|\p{Emoji_Presentation}|\p{Regional_Indicator}|\p{Emoji}\uFE0F/u;
    const shown = (el: Element | null) => el !== null && el.checkVisibility({ visibilityProperty: true });
    const where = (el: Element) => el.outerHTML.slice(0, 120);
    const found: string[] = [];
    const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      const text = node.nodeValue ?? '';
      if (needsFont.test(text) && shown(node.parentElement))
        found.push(`text ${JSON.stringify(text.trim().slice(0, 40))} in ${where(node.parentElement!)}`);
    }
    for (const el of document.body.querySelectorAll('[placeholder], [title]')) {
      for (const attr of ['placeholder', 'title']) {
        const value = el.getAttribute(attr);
        if (value && needsFont.test(value) && shown(el)) found.push(`${attr} ${JSON.stringify(value)} of ${where(el)}`);
      }
    }
    for (const img of document.images) {
      if (img.src.includes('/emoji/') && shown(img) && img.naturalWidth === 0) found.push(`emoji image ${img.alt} did not load`);
    }
    return found;
  });
}
