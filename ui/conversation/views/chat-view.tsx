// The conversation pane: the selected room's header, timeline, typing line
// and composer, with the thread panel beside them while a thread is open.
// Selecting a text room builds its message list, which then follows the
// room's timeline while the room is shown.

import { useTranslation } from 'react-i18next';
import { RootErrorBoundary } from '@/shell/layout/root-error-boundary';
import { PanelSlot } from '@/shell/slots/panels';
import { useRoomStore } from '@/sync';
import { useMessageStore } from '../message-store';
import { voiceChannelView } from '../seams';
import { useRoomMessages } from './use-room-messages';
import { MessageTimeline } from './message-timeline';
import { MessageComposer } from '@/composer';
import { ChatHeader } from './chat-header';
import { TypingIndicator } from './typing-indicator';

export function ChatView() {
  const { t } = useTranslation();
  const roomId = useRoomStore((s) => s.selectedRoomId);
  const summary = useRoomStore((s) => (roomId ? s.rooms.get(roomId) : undefined));
  // A thread shows beside its own room only, not over another one opened meanwhile.
  const activeThreadId = useMessageStore((s) => (s.activeThreadRoomId === roomId ? s.activeThreadId : null));
  const isVoice = summary?.channelType === 'voice';
  useRoomMessages(roomId, isVoice);

  if (!roomId) {
    return (
      <div className="flex flex-1 items-center justify-center bg-bg-primary p-8" data-chat-view="empty">
        <p className="text-center text-lg text-text-muted">{t('chat.selectChannelToStartChatting')}</p>
      </div>
    );
  }
  if (isVoice) {
    const VoiceChannelView = voiceChannelView();
    return (
      <RootErrorBoundary>
        {VoiceChannelView ? <VoiceChannelView roomId={roomId} /> : <div className="flex-1 bg-bg-primary" data-region="VoiceChannelView" />}
      </RootErrorBoundary>
    );
  }
  return (
    <RootErrorBoundary>
      <div className="flex min-h-0 min-w-0 flex-1" data-chat-view={roomId}>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col bg-bg-primary">
          <ChatHeader name={summary?.name ?? 'Unknown'} topic={summary?.topic ?? null} isDm={summary?.isDm ?? false} roomId={roomId} />
          <MessageTimeline roomId={roomId} />
          <div className="h-6 shrink-0" data-region="TypingIndicator">
            <TypingIndicator roomId={roomId} />
          </div>
          <MessageComposer roomId={roomId} />
        </div>
        {activeThreadId && <PanelSlot name="ThreadPanel" props={{}} emptyClassName="w-96 shrink-0 bg-bg-secondary" />}
      </div>
    </RootErrorBoundary>
  );
}
