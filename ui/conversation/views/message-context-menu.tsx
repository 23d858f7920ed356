// The menu that a right-click on a message row opens.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { useUiStore } from '@/shell/stores/ui-store';
import { notifyFailure } from '@/shell/actions/action-result';
import { useAuthStore, getClient } from '@/session';
import { useMessageStore } from '../message-store';
import { deleteMessage, pinnedIds, togglePin } from '../message-actions';
import { OPEN_REACTION_PICKER_EVENT } from './message-item';
import { startEdit, startReply } from '@/composer';
import { MENU_MARGIN, placeMenu, type MenuPlace } from '../logic/menu-place';

function Item({ label, onClick, danger, name, icon }: { label: string; onClick(): void; danger?: boolean; name: string; icon?: React.ReactNode }) {
  return (
    <button
      type="button"
      className={`flex w-full items-center px-3 py-1.5 text-left text-sm hover:bg-bg-hover ${danger ? 'text-red' : 'text-text-primary'}`}
      onClick={onClick}
      data-menu-item={name}
    >
      {icon}
      {label}
    </button>
  );
}

const Separator = () => <div className="my-1 h-px bg-border" data-menu-separator="" />;

export function MessageContextMenu() {
  const menu = useUiStore((s) => s.messageContextMenu);
  const close = useUiStore((s) => s.closeMessageContextMenu);
  const me = useAuthStore((s) => s.userId);
  const message = useMessageStore((s) => (menu ? s.messagesByRoom.get(menu.roomId)?.find((m) => m.eventId === menu.messageId) : undefined));
  const ref = useRef<HTMLDivElement>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [menu, close]);

  // Drawn at the pointer, then moved before it is painted so that all of it is inside the window.
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const shown = !!menu && !!message;
  useEscapeLayer(close, { open: shown });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!menu || !shown || !el) {
      setPlace(null);
      return;
    }
    setPlace(placeMenu(menu.x, menu.y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [menu, shown]);

  if (!menu || !message) return null;
  const own = !!me && message.senderId === me;
  const editable = own && !message.isRedacted;
  const pinned = pinnedIds(menu.roomId).includes(message.eventId);
  const { openThread } = useMessageStore.getState();
  const then = (fn: () => void) => () => {
    fn();
    close();
  };
  const request = (run: () => Promise<boolean>) => () => {
    if (busy) return;
    setBusy(true);
    void run().then((ran) => {
      setBusy(false);
      if (ran) close();
    });
  };

  return (
    <div
      ref={ref}
      className="fixed z-50 min-w-[200px] rounded-md border border-border bg-bg-floating py-1.5 shadow-xl"
      style={{ top: place?.top ?? menu.y, left: place?.left ?? menu.x, maxHeight: `calc(100vh - ${2 * MENU_MARGIN}px)`, overflowY: 'auto' }}
      data-message-menu={message.eventId}
    >
      <Item
        name="react"
        label="Add Reaction"
        onClick={then(() =>
          document.dispatchEvent(new CustomEvent(OPEN_REACTION_PICKER_EVENT, { detail: { messageId: menu.messageId, roomId: menu.roomId } })),
        )}
      />
      <Item name="reply" label="Reply" onClick={then(() => startReply(message))} />
      {!message.threadRootId && <Item name="thread" label="Thread" onClick={then(() => openThread(menu.roomId, message.eventId))} />}
      <Separator />
      {editable && <Item name="edit" label="Edit" onClick={then(() => startEdit(message))} />}
      {editable && (
        <Item
          name="delete"
          label="Delete"
          danger
          onClick={request(async () => {
            // Without a client nothing runs and the menu stays.
            if (!getClient()) return false;
            notifyFailure(await deleteMessage(menu.roomId, message.eventId));
            return true;
          })}
        />
      )}
      {editable && <Separator />}
      <Item
        name="pin"
        label={pinned ? 'Unpin' : 'Pin'}
        icon={
          <svg
            viewBox="0 0 24 24"
            className="mr-2 size-4"
            fill={pinned ? 'currentColor' : 'none'}
            stroke="currentColor"
            strokeWidth={1.8}
            aria-hidden="true"
          >
            <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z" />
          </svg>
        }
        onClick={request(() => togglePin(menu.roomId, message.eventId))}
      />
      <Separator />
      {/* A clipboard write is not waited for and its failure is not reported. */}
      <Item name="copy-text" label="Copy Message Text" onClick={then(() => void navigator.clipboard?.writeText(message.body).catch(() => {}))} />
      <Item name="copy-id" label="Copy Message ID" onClick={then(() => void navigator.clipboard?.writeText(message.eventId).catch(() => {}))} />
    </div>
  );
}
