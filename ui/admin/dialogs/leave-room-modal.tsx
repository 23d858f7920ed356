// The leave dialog: confirms and leaves the room of the open room menu, else
// the selected room. The room's name is drawn as text inside the sentence.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { splitAround } from '../logic/profile';
import { DialogFooter, Modal } from '@/shell/primitives/modal';
import { useRoomStore } from '@/sync';
import { useUiStore } from '@/shell/stores/ui-store';
import { leaveRoom } from '../actions/leave-room';

// Stands for the room's name while the sentence is translated; the name itself never passes through the template.
const NAME_MARK = '\u0000room\u0000';

export function LeaveRoomModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const menuRoomId = useUiStore((s) => s.contextMenu?.roomId ?? null);
  const selectedRoomId = useRoomStore((s) => s.selectedRoomId);
  const roomId = menuRoomId ?? selectedRoomId;
  const room = useRoomStore((s) => (roomId ? s.rooms.get(roomId) : undefined));
  const [leaving, setLeaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  if (!room) return null;

  const leave = async () => {
    if (!roomId || leaving) return;
    setLeaving(true);
    setError(null);
    const result = await leaveRoom(roomId);
    if (result.ok) closeModal();
    else if (live.current) setError(result.error);
    if (live.current) setLeaving(false);
  };

  const text = splitAround(t('modals.leaveChannelConfirm', { roomName: NAME_MARK }), NAME_MARK);

  return (
    <Modal title={t('modals.leaveChannel')} onClose={closeModal}>
      <div className="flex flex-col gap-4" data-dialog="leaveRoom">
        <p className="text-sm text-text-secondary" data-leave-text="">
          {text.before}
          <strong className="text-text-primary" dir="auto">
            {room.name}
          </strong>
          {text.after}
        </p>
        {error && (
          <div className="text-sm text-red" data-dialog-error="">
            {error}
          </div>
        )}
        <DialogFooter
          cancelText={t('modals.cancel')}
          onCancel={closeModal}
          action={{
            name: 'leave',
            text: leaving ? t('modals.leaving') : t('modals.leaveChannel'),
            onClick: () => void leave(),
            disabled: leaving,
            danger: true,
          }}
        />
      </div>
    </Modal>
  );
}
