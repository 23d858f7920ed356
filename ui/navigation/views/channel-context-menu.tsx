// The menu of a room row in the channel sidebar (channels and direct
// messages alike).

import { useUiStore } from '@/shell/stores/ui-store';
import { useRoomStore, useChannelPrefsStore } from '@/sync';
import { markRoomRead } from '../seams';
import { copyText } from '../clipboard';
import { FloatingMenu, MenuDivider, MenuItem } from './floating';

function Star({ filled }: { filled: boolean }) {
  return (
    <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill={filled ? 'currentColor' : 'none'} stroke="currentColor" strokeWidth={1.3}>
      <path d="m8 1.8 1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z" strokeLinejoin="round" />
    </svg>
  );
}

function Bell({ crossed }: { crossed: boolean }) {
  return (
    <svg viewBox="0 0 16 16" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.3}>
      <path d="M4 11V7a4 4 0 0 1 8 0v4l1 1H3zM6.5 13.5a1.5 1.5 0 0 0 3 0" strokeLinecap="round" />
      {crossed && <path d="M2.5 2.5l11 11" strokeLinecap="round" />}
    </svg>
  );
}

export function ChannelContextMenu() {
  const menu = useUiStore((s) => s.contextMenu);
  const prefs = useChannelPrefsStore((s) => (menu ? s.prefs[menu.roomId] : undefined));
  if (!menu) return null;
  const { roomId } = menu;
  const ui = useUiStore.getState();
  const close = () => ui.closeContextMenu();
  const favorite = prefs?.isFavorite === true;
  const muted = prefs?.isMuted === true;
  const openDialog = (id: 'roomSettings' | 'leaveRoom') => {
    useRoomStore.getState().selectRoom(roomId);
    close();
    ui.openModal(id);
  };
  return (
    <FloatingMenu x={menu.x} y={menu.y} onClose={close} label="channel">
      <MenuItem
        onClick={() => {
          if (markRoomRead(roomId)) close();
        }}
      >
        Mark as Read
      </MenuItem>
      <MenuItem
        onClick={() => {
          useChannelPrefsStore.getState().toggleFavorite(roomId);
          close();
        }}
      >
        <Star filled={favorite} />
        {favorite ? 'Unfavorite' : 'Favorite'}
      </MenuItem>
      <MenuItem
        onClick={() => {
          useChannelPrefsStore.getState().toggleMuted(roomId);
          close();
        }}
      >
        <Bell crossed={!muted} />
        {muted ? 'Unmute Notifications' : 'Mute Notifications'}
      </MenuItem>
      <MenuDivider />
      <MenuItem onClick={() => openDialog('roomSettings')}>Channel Settings</MenuItem>
      <MenuItem
        onClick={() => {
          copyText(roomId);
          close();
        }}
      >
        Copy Room ID
      </MenuItem>
      <MenuDivider />
      <MenuItem danger onClick={() => openDialog('leaveRoom')}>
        Leave Channel
      </MenuItem>
    </FloatingMenu>
  );
}
