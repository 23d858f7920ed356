// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import type { ChatMessage } from '../types';
import { chatMessage } from '../test-support/messages';
import { TimelineRow } from './timeline-row';

afterEach(cleanup);

test('a row that cannot be drawn shows one line; its neighbours and its event id stay', () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  // Not what the mapping makes, but what a fault in a row's drawing amounts to.
  const broken = chatMessage('$bad', { senderName: { name: 'x' } as unknown as string });
  const rows: ChatMessage[] = [chatMessage('$before', { body: 'first' }), broken, chatMessage('$after', { body: 'last', senderId: '@bob' })];
  const { container } = render(
    <>
      {rows.map((m) => (
        <TimelineRow key={m.eventId} message={m} showHeader register={() => {}} />
      ))}
    </>,
  );
  expect(container.querySelectorAll('[data-event-id]')).toHaveLength(3);
  expect(container.querySelector('[data-event-id="$bad"] [data-row-error]')).not.toBeNull();
  expect(container.querySelector('[data-event-id="$before"]')!.textContent).toContain('first');
  expect(container.querySelector('[data-event-id="$after"]')!.textContent).toContain('last');
  logged.mockRestore();
});

test.each([
  ['deleted', { isRedacted: true, body: '' }, 'deleted'],
  ['undecryptable', { isEncrypted: true, isDecryptionFailure: true, body: '** Unable to decrypt' }, 'undecryptable'],
  ['still encrypted', { isEncrypted: true, body: '', type: 'm.room.encrypted' }, 'decrypting'],
])('a %s message shows its notice instead of its text', (_name, fields, notice) => {
  const { container } = render(<TimelineRow message={chatMessage('$m', fields)} showHeader={false} register={() => {}} />);
  expect(container.querySelector(`[data-notice="${notice}"]`)).not.toBeNull();
  expect(container.querySelector('[data-body]')).toBeNull();
});
