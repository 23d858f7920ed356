// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { Avatar, pictureSource } from './avatar';
import { Emoji, EmojiText } from './emoji';
import { useEscapeLayer } from './escape-layer';
import { Modal } from './modal';
import { isolate, NamedTitle, plainFileName, shownName, SHOWN_NAME_MAX } from './name';
import { ThemedSelect } from './themed-select';

afterEach(cleanup);

describe('Modal', () => {
  const zOf = (name: string) => Number(screen.getByRole('dialog', { name }).style.zIndex);

  test('nested dialogs close one per Escape, the inner one first; it lies above the outer one', () => {
    const closed: string[] = [];
    const Dialogs = ({ inner }: { inner: boolean }) => (
      <Modal title="Outer" onClose={() => closed.push('outer')}>
        {inner && <Modal title="Inner" onClose={() => closed.push('inner')} />}
      </Modal>
    );
    const { rerender } = render(<Dialogs inner />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toEqual(['inner']);
    expect(zOf('Inner')).toBeGreaterThan(zOf('Outer'));
    rerender(<Dialogs inner={false} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toEqual(['inner', 'outer']);
  });

  test('a dialog always on top lies above one opened after it, keeps the focus and takes the first Escape; then the other gets both', () => {
    const request = vi.fn();
    const browser = vi.fn();
    const Dialogs = ({ shown }: { shown: readonly ('request' | 'browser')[] }) => (
      <>
        {shown.includes('request') && (
          <Modal title="Request" alwaysOnTop onClose={request}>
            <button type="button">Accept</button>
          </Modal>
        )}
        {shown.includes('browser') && (
          <Modal title="Browser" onClose={browser}>
            <input aria-label="search" />
          </Modal>
        )}
      </>
    );
    const { rerender } = render(<Dialogs shown={['request']} />);
    rerender(<Dialogs shown={['request', 'browser']} />);
    expect(zOf('Request')).toBeGreaterThan(zOf('Browser'));
    const requestDialog = screen.getByRole('dialog', { name: 'Request' });
    expect(requestDialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(request).toHaveBeenCalledTimes(1);
    expect(browser).not.toHaveBeenCalled();

    rerender(<Dialogs shown={['browser']} />);
    expect(screen.getByRole('dialog', { name: 'Browser' }).contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(browser).toHaveBeenCalledTimes(1);
    expect(request).toHaveBeenCalledTimes(1);
  });

  test('focus starts on the close button and Tab wraps around the panel', () => {
    const onClose = vi.fn();
    render(
      <Modal title="Title" onClose={onClose}>
        <input aria-label="name" />
        <button type="button">Save</button>
      </Modal>,
    );
    const close = screen.getByRole('button', { name: 'Close modal' });
    const save = screen.getByRole('button', { name: 'Save' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(save);
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    expect(screen.getByRole('dialog', { name: 'Title' })).toBeTruthy();
  });

  test('a press on the backdrop closes, one on the panel does not', () => {
    const onClose = vi.fn();
    render(
      <Modal title="T" onClose={onClose}>
        body
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText('body'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('useEscapeLayer', () => {
  function Layer({ name, onClose }: { name: string; onClose(): void }) {
    useEscapeLayer(onClose);
    return <p>{name}</p>;
  }

  test('Escape from anywhere closes the layer opened last, and only it: a dialog beneath stays', () => {
    const closed: string[] = [];
    const below = vi.fn();
    const { rerender } = render(
      <>
        <Modal title="Beneath" onClose={below} />
        <Layer name="first" onClose={() => closed.push('first')} />
        <Layer name="second" onClose={() => closed.push('second')} />
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closed).toEqual(['second']);
    expect(below).not.toHaveBeenCalled();

    rerender(
      <>
        <Modal title="Beneath" onClose={below} />
        <Layer name="first" onClose={() => closed.push('first')} />
      </>,
    );
    fireEvent.keyDown(screen.getByText('first'), { key: 'Escape' });
    expect(closed).toEqual(['second', 'first']);

    rerender(<Modal title="Beneath" onClose={below} />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closed).toEqual(['second', 'first']);
    expect(below).toHaveBeenCalledTimes(1);
  });

  test('other keys pass', () => {
    const onClose = vi.fn();
    const below = vi.fn();
    render(<Layer name="only" onClose={onClose} />);
    document.addEventListener('keydown', below);
    fireEvent.keyDown(document.body, { key: 'Enter' });
    document.removeEventListener('keydown', below);
    expect(onClose).not.toHaveBeenCalled();
    expect(below).toHaveBeenCalledTimes(1);
  });
});

describe('ThemedSelect', () => {
  const options = [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta' },
  ];
  test.each([
    { value: 'b', placeholder: undefined, shown: 'Beta' },
    { value: 'zzz', placeholder: 'Pick one', shown: 'Pick one' },
    { value: 'zzz', placeholder: undefined, shown: 'Select...' },
  ])('value $value shows $shown', ({ value, placeholder, shown }) => {
    render(<ThemedSelect value={value} options={options} onChange={() => {}} placeholder={placeholder} />);
    expect(screen.getByRole('button').textContent).toBe(shown);
  });

  test('choosing an option reports it and closes the list; Escape closes too', () => {
    const onChange = vi.fn();
    render(<ThemedSelect value="a" options={options} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button'));
    fireEvent.click(screen.getByRole('option', { name: 'Beta' }));
    expect(onChange).toHaveBeenCalledWith('b');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  test('open in a dialog, Escape closes the list and leaves the dialog; closed, it takes no Escape', () => {
    const onClose = vi.fn();
    render(
      <Modal title="Filters" onClose={onClose}>
        <ThemedSelect value="a" options={options} onChange={() => {}} />
      </Modal>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('Avatar', () => {
  test('a picture that fails shows initials until the source changes', () => {
    const { container, rerender } = render(<Avatar name="ada lovelace" url="https://x.test/a.png" />);
    const img = container.querySelector('img')!;
    act(() => {
      fireEvent.error(img);
    });
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toBe('AL');
    rerender(<Avatar name="ada lovelace" url="https://x.test/b.png" />);
    expect(container.querySelector('img')?.getAttribute('src')).toBe('https://x.test/b.png');
  });

  test('an emoji sequence that begins a name is one image among the initials', () => {
    const astronaut = '\u{1F9D1}\u{1F3FE}\u200D\u{1F680}';
    const { container } = render(<Avatar name={`${astronaut} Bo`} />);
    expect([...container.querySelectorAll('img')].map((img) => img.getAttribute('alt'))).toEqual([astronaut]);
    expect(container.textContent).toBe('B');
  });

  test("a content URI's picture comes only through the media loader, never by its address straight from the page", () => {
    // No media loader here: the thumbnail never arrives.
    const address = 'https://hs.test/_matrix/client/v1/media/thumbnail/hs.test/a?width=40&height=40&method=crop';
    const { container } = render(<Avatar name="ada lovelace" url={address} mxcUrl="mxc://hs.test/a" />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toBe('AL');
  });

  test.each<[string, string | null, string | null, string | null, string | null]>([
    ['a loaded thumbnail', 'mxc://hs.test/a', 'blob:1', 'https://hs.test/a', 'blob:1'],
    ['a content URI still loading, or failed', 'mxc://hs.test/a', null, 'https://hs.test/a', null],
    ['a plain picture URL without a content URI', null, null, 'https://x.test/a.png', 'https://x.test/a.png'],
    ['nothing at all', null, null, null, null],
  ])('picture source: %s', (_name, mxc, thumbnail, url, want) => {
    expect(pictureSource(mxc, thumbnail, url)).toBe(want);
  });

  test.each([
    [24, '10px'],
    [80, '24px'],
  ])('size %i has a %s presence dot', (size, dot) => {
    const { container } = render(<Avatar name="Bob" size={size} presence="online" />);
    const el = container.querySelector<HTMLElement>('[data-presence]')!;
    expect(el.style.width).toBe(dot);
  });
});

describe('EmojiText', () => {
  test('draws known emoji from our own image set and keeps the rest as text', () => {
    const { container } = render(<EmojiText text="ok 👍🏽" />);
    const images = [...container.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    expect(images).toEqual(['/emoji/1f44d-1f3fd.svg']);
    expect(container.textContent).toBe('ok ');
  });

  // Each one image of the packed set, between plain words.
  test.each([
    ['👍🏽', '1f44d-1f3fd'],
    ['👩‍💻', '1f469-200d-1f4bb'],
    ['👨‍👩‍👧', '1f468-200d-1f469-200d-1f467'],
    ['🏳️‍🌈', '1f3f3-fe0f-200d-1f308'],
    ['🧑🏾‍🚀', '1f9d1-1f3fe-200d-1f680'],
    ['1️⃣', '31-20e3'],
    ['✌🏿', '270c-1f3ff'],
    ['🇩🇪', '1f1e9-1f1ea'],
    ['👁️‍🗨️', '1f441-200d-1f5e8'],
  ])('%s is one image', (emoji, name) => {
    const { container } = render(<EmojiText text={`a ${emoji} b`} />);
    const images = [...container.querySelectorAll('img')].map((i) => [i.getAttribute('alt'), i.getAttribute('src')]);
    expect(images).toEqual([[emoji, `/emoji/${name}.svg`]]);
    expect(container.textContent).toBe('a  b');
  });

  test('empty text renders nothing', () => {
    const { container } = render(<EmojiText text="" />);
    expect(container.innerHTML).toBe('');
  });
});

describe('Emoji', () => {
  test.each([
    { name: 'a sequence the set has is one image', emoji: '🧑🏾‍🚀', images: ['/emoji/1f9d1-1f3fe-200d-1f680.svg'], text: '' },
    {
      name: 'a sequence the set lacks shows its parts, the joiner as text',
      emoji: '🐦‍🔥',
      images: ['/emoji/1f426.svg', '/emoji/1f525.svg'],
      text: '\u200d',
    },
    { name: 'a text that is no emoji stays text', emoji: '+1', images: [], text: '+1' },
  ])('$name', ({ emoji, images, text }) => {
    const { container } = render(<Emoji emoji={emoji} size={16} />);
    const imgs = [...container.querySelectorAll('img')];
    expect(imgs.map((i) => i.getAttribute('src'))).toEqual(images);
    for (const i of imgs) expect(i.style.width).toBe('16px');
    expect(container.textContent).toBe(text);
  });
});

describe('names from other people', () => {
  test('a dialog title isolates the name and keeps the suffix outside it', () => {
    render(<Modal title={<NamedTitle name={'evil\u202E name'} suffix="Settings" />} onClose={() => {}} />);
    const title = screen.getByRole('heading');
    const bdi = title.querySelector('bdi')!;
    expect(bdi.textContent).toBe('evil\u202E name');
    expect(bdi.className).toContain('truncate');
    expect(title.textContent).toBe('evil\u202E name \u2014 Settings');
    expect(bdi.contains(title.querySelector('[data-named-title] > span:last-child'))).toBe(false);
  });

  test.each([
    ['invoice\u202Egpj.exe', 'invoicegpj.exe'],
    ['a\u2066b\u2069\u202Ac\u202C', 'abc'],
    ['plain.pdf', 'plain.pdf'],
    ['\u202E'.repeat(5_000) + 'y'.repeat(5_000), 'y'.repeat(SHOWN_NAME_MAX) + '\u2026'],
  ])('file name %j shows as %j', (name, shown) => {
    expect(plainFileName(name)).toBe(shown);
  });

  test.each([
    ['a short name stays whole', 'Ada', 'Ada'],
    ['a name at the limit stays whole', 'a'.repeat(SHOWN_NAME_MAX), 'a'.repeat(SHOWN_NAME_MAX)],
    ['a longer name is cut with an ellipsis', '\u202E' + 'x'.repeat(10_000), '\u202E' + 'x'.repeat(SHOWN_NAME_MAX - 1) + '\u2026'],
    ['an emoji on the edge is not halved', 'a'.repeat(SHOWN_NAME_MAX - 1) + '\u{1F600}b', 'a'.repeat(SHOWN_NAME_MAX - 1) + '\u2026'],
    [
      'an emoji sequence on the edge is not cut inside',
      'a'.repeat(SHOWN_NAME_MAX - 3) + '\u{1F9D1}\u{1F3FE}\u200D\u{1F680}',
      'a'.repeat(SHOWN_NAME_MAX - 3) + '\u2026',
    ],
    // The blank and the 15,000 skin tones after it are one character: too long to show, it goes whole.
    ['a character of 15,000 skin tones goes whole', '[RF1] ' + '\u{1F3FD}'.repeat(15_000), '[RF1]\u2026'],
    ['a chain of 10,000 joined hearts goes whole', '[RF2] \u{1F469}' + '\u200D\u2764'.repeat(10_000), '[RF2] \u2026'],
    ['a letter of a few marks keeps them', 'Ti\u0301\u0302\u0303ng', 'Ti\u0301\u0302\u0303ng'],
    ['a short name with a character longer than any real one is cut before it', 'Bo \u{1F469}' + '\u200D\u2764'.repeat(50) + ' x', 'Bo \u2026'],
    [
      'the longest real emoji sequences stay',
      'Kiss \u{1F9D1}\u{1F3FB}\u200D\u2764\uFE0F\u200D\u{1F48B}\u200D\u{1F9D1}\u{1F3FC} and more words',
      'Kiss \u{1F9D1}\u{1F3FB}\u200D\u2764\uFE0F\u200D\u{1F48B}\u200D\u{1F9D1}\u{1F3FC} and more words',
    ],
  ])('%s', (_, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  test('a letter under 1,000 marks keeps a few of them, and the name the rest of its text', () => {
    expect(shownName('Zalgo a' + '\u0301'.repeat(1_000) + 'b')).toMatch(/^Zalgo a\u0301{1,8}b$/);
  });

  test('plain-text places get the name between FSI and PDI', () => {
    expect(isolate('x\u202E')).toBe('\u2068x\u202E\u2069');
  });
});
