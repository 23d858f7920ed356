// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { watchRowPointer } from './resting-pointer';

/** Two rows; the element "under the pointer" is whatever the test says. */
let hit: Element | null = null;
const stops: (() => void)[] = [];
const events: string[] = [];

function rowNamed(name: string): HTMLElement {
  const row = document.createElement('div');
  row.setAttribute('data-message-item', '');
  row.innerHTML = `<p data-text="${name}">${name}</p>`;
  document.body.append(row);
  stops.push(watchRowPointer(row, { enter: () => events.push(`enter ${name}`), leave: () => events.push(`leave ${name}`) }));
  return row;
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const moveOnto = (el: Element, pointerType = 'mouse') =>
  el.dispatchEvent(Object.assign(new MouseEvent('pointermove', { bubbles: true, clientX: 10, clientY: 10 }), { pointerType }));

beforeEach(() => {
  document.elementFromPoint = () => hit;
});
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  document.body.innerHTML = '';
  events.length = 0;
  hit = null;
});

describe('rows under a resting pointer', () => {
  test('a row drawn under the pointer is entered and the row the pointer was on is left', async () => {
    const old = rowNamed('old');
    moveOnto(old.firstElementChild!);
    await frame();
    expect(events).toEqual([]);

    // The new row lands where the pointer rests; the old one moved away.
    const added = rowNamed('new');
    hit = added.firstElementChild;
    await frame();
    expect(events).toEqual(['leave old', 'enter new']);

    // A row replaced in the same place: the one drawn in its stead is entered.
    stops.pop()!();
    added.remove();
    const again = rowNamed('again');
    hit = again.firstElementChild;
    await frame();
    expect(events).toEqual(['leave old', 'enter new', 'enter again']);
  });

  test.each([
    ['a pointer that never moved over the page', () => {}],
    ['a touch', (row: Element) => moveOnto(row, 'touch')],
    [
      'a pointer that left the window',
      (row: Element) => {
        moveOnto(row);
        row.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: null }));
      },
    ],
  ])('nothing is entered for %s', async (_, before) => {
    const first = rowNamed('first');
    before(first);
    hit = rowNamed('second').firstElementChild;
    window.dispatchEvent(new Event('resize'));
    await frame();
    expect(events).toEqual([]);
  });

  test('a pointer outside every row leaves the row it rested on once that row scrolls away', async () => {
    const row = rowNamed('only');
    moveOnto(row);
    hit = document.body;
    document.dispatchEvent(new Event('scroll'));
    await frame();
    expect(events).toEqual(['leave only']);
  });
});
