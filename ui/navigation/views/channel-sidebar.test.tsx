// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { useRoomStore, useCategoryStore } from '@/sync';
import { roomSummary } from '../../../testing/fixtures/summary';
import { ChannelSidebar } from './channel-sidebar';

afterEach(cleanup);

const SPACE = '!space';
function showSpace(myPowerLevel: number) {
  const rooms = new Map(
    [
      roomSummary(SPACE, { isSpace: true, name: 'Club', myPowerLevel }),
      roomSummary('!a', { parentSpaceId: SPACE, name: 'alpha' }),
      roomSummary('!b', { parentSpaceId: SPACE, name: 'bravo' }),
    ].map((r) => [r.roomId, r]),
  );
  useRoomStore.setState({ rooms, selectedSpaceId: SPACE, selectedRoomId: null });
}

beforeEach(() => {
  useRoomStore.getState().resetState();
  useCategoryStore.getState().resetState();
});

test.each([
  [0, false],
  [25, true],
])('at level %i rows can be picked up: %s', (level, manager) => {
  showSpace(level);
  const { container } = render(<ChannelSidebar />);
  const row = container.querySelector<HTMLElement>('[data-channel-id="!a"]')!;
  expect(row.dataset.channelCat).toBe('__text');
  expect(row.classList.contains('cursor-grab')).toBe(manager);
  fireEvent.mouseDown(row, { button: 0, clientY: 10 });
  fireEvent.mouseMove(document, { clientY: 40 });
  expect(row.hasAttribute('data-dragging')).toBe(manager);
  fireEvent.mouseUp(document, { clientY: 40 });
  expect(row.hasAttribute('data-dragging')).toBe(false);
});
