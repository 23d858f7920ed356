// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { Modal } from '@/shell/primitives/modal';
import { FloatingMenu, MenuItem } from './floating';

afterEach(cleanup);

test('a menu beneath a dialog that is always on top stays open at the Escape that closes the dialog, and closes at the next', () => {
  const closed: string[] = [];
  const Shown = ({ dialog }: { dialog: boolean }) => (
    <>
      <FloatingMenu x={10} y={10} label="Channel" onClose={() => closed.push('menu')}>
        <MenuItem onClick={() => {}}>Mark as read</MenuItem>
      </FloatingMenu>
      {dialog && <Modal title="Request" alwaysOnTop onClose={() => closed.push('dialog')} />}
    </>
  );
  const { rerender } = render(<Shown dialog={false} />);
  rerender(<Shown dialog />);
  fireEvent.keyDown(screen.getByRole('button', { name: 'Close modal' }), { key: 'Escape' });
  expect(closed).toEqual(['dialog']);
  rerender(<Shown dialog={false} />);
  fireEvent.keyDown(document.body, { key: 'Escape' });
  expect(closed).toEqual(['dialog', 'menu']);
});
