// The settings dialog of the selected room: overview, members, custom emoji
// and bridges.
import { NamedTitle } from '@/shell/primitives/name';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/shell/primitives/modal';
import { useAuthStore } from '@/session';
import { useRoomStore } from '@/sync';
import { useUiStore } from '@/shell/stores/ui-store';
import { RoomOverviewTab } from '../views/room-overview-tab';
import { MembersTab } from '../views/members-tab';
import { EmojiManagementTab } from '../views/emoji-management-tab';
import { BridgesTab } from '../views/bridges-tab';
import { SettingsTabs } from '../views/settings-tabs';

const TABS = [
  { id: 'overview', label: 'modals.overview' },
  { id: 'members', label: 'modals.members' },
  { id: 'emojis', label: 'modals.emojis' },
  { id: 'bridges', label: 'bridges.tab' },
] as const;
type TabId = (typeof TABS)[number]['id'];

export function RoomSettingsModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const openModal = useUiStore((s) => s.openModal);
  const roomId = useRoomStore((s) => s.selectedRoomId);
  const room = useRoomStore((s) => (s.selectedRoomId ? s.rooms.get(s.selectedRoomId) : undefined));
  const userId = useAuthStore((s) => s.userId) ?? '';
  const [tab, setTab] = useState<TabId>('overview');
  if (!roomId || !room) return null;

  return (
    <Modal title={<NamedTitle name={room.name} suffix={t('settings.settings')} />} onClose={closeModal} wide>
      <div data-room-settings={roomId}>
        <SettingsTabs<TabId> tabs={TABS} active={tab} onSelect={setTab} />
        <div className="max-h-[60vh] overflow-y-auto pr-1">
          {tab === 'overview' && <RoomOverviewTab key={roomId} room={room} roomId={roomId} userId={userId} close={closeModal} />}
          {tab === 'members' && <MembersTab key={roomId} roomId={roomId} userId={userId} variant="room" />}
          {tab === 'emojis' && <EmojiManagementTab key={roomId} roomId={roomId} />}
          {tab === 'bridges' && <BridgesTab key={roomId} roomId={roomId} />}
        </div>
        <div className="mt-4 border-t border-bg-active pt-3">
          <button
            type="button"
            onClick={() => openModal('leaveRoom')}
            className="rounded-sm bg-red px-3 py-1.5 text-sm font-medium text-white hover:opacity-90"
            data-leave-channel=""
          >
            {t('modals.leaveChannel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
