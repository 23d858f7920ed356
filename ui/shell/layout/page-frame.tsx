import type { ReactNode } from 'react';
import { AlertDialog } from '../primitives/alert-dialog';

/**
 * The window's frame around a page of the session (login, splash, main
 * layout): the page fills what is left above `foot`, a bar that takes its own
 * space at the foot of the window instead of lying over the page. The
 * program's alerts show over whichever of them is shown.
 */
export function PageFrame({ children, foot }: { children: ReactNode; foot?: ReactNode }) {
  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden">
      <div className="min-h-0 flex-1">{children}</div>
      {foot}
      <AlertDialog />
    </div>
  );
}
