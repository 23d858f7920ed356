// The settings dialog of the selected space: overview, members, custom emoji
// and role colours, and leaving the space.
import { NamedTitle } from '@/shell/primitives/name';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/shell/primitives/modal';
import { useAuthStore } from '@/session';
import { useRoomStore } from '@/sync';
import { useUiStore } from '@/shell/stores/ui-store';
import { SpaceOverviewTab } from '../views/space-overview-tab';
import { MembersTab } from '../views/members-tab';
import { EmojiManagementTab } from '../views/emoji-management-tab';
import { RoleColorsTab } from '../views/role-colors-tab';
import { LeaveSpaceControl } from '../views/leave-space-control';
import { SettingsTabs } from '../views/settings-tabs';

const TABS = [
  { id: 'overview', label: 'space.overview' },
  { id: 'members', label: 'space.members' },
  { id: 'emojis', label: 'space.emojis' },
  { id: 'roles', label: 'space.roles' },
] as const;
type TabId = (typeof TABS)[number]['id'];

export function SpaceSettingsModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const spaceId = useRoomStore((s) => s.selectedSpaceId);
  const space = useRoomStore((s) => (s.selectedSpaceId ? s.rooms.get(s.selectedSpaceId) : undefined));
  const userId = useAuthStore((s) => s.userId) ?? '';
  const [tab, setTab] = useState<TabId>('overview');
  if (!spaceId || !space) return null;

  return (
    <Modal title={<NamedTitle name={space.name} suffix={t('space.spaceSettings')} />} onClose={closeModal} wide>
      <div data-space-settings={spaceId}>
        <SettingsTabs<TabId> tabs={TABS} active={tab} onSelect={setTab} />
        <div className="max-h-[60vh] overflow-y-auto pr-1">
          {tab === 'overview' && <SpaceOverviewTab key={spaceId} space={space} spaceId={spaceId} userId={userId} close={closeModal} />}
          {tab === 'members' && <MembersTab key={spaceId} roomId={spaceId} userId={userId} variant="space" />}
          {tab === 'emojis' && <EmojiManagementTab key={spaceId} roomId={spaceId} />}
          {tab === 'roles' && <RoleColorsTab spaceId={spaceId} />}
        </div>
        <div className="mt-4 border-t border-bg-active pt-3">
          <LeaveSpaceControl spaceId={spaceId} close={closeModal} />
        </div>
      </div>
    </Modal>
  );
}
