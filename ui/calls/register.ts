// Plugs calls into the page: CallStore into start-up and sign-out, the
// occupancy tracker into the sync wiring, the call state, occupancy and voice
// channel pane into the conversation view, and the connection bar and the
// remote audio into the layouts. Imported by the main module before start-up runs.
import { useMemo } from 'react';
import { registerSessionStore, registerSignOutCall } from '@/session/session-links';
import { registerStore } from '@/shell/startup/store-order';
import { providePanel } from '@/shell/slots/panels';
import { provideVoiceTracking } from '@/sync/seams';
import { provideCallLink, type ActiveCall } from '@/conversation/seams';
import { provideCallControls } from '@/navigation/seams';
import { useCallStore } from './call-store';
import { disconnectCall } from './engine';
import { forgetCallFocus } from './focus-discovery';
import { stopMembershipRenewal } from './membership';
import { initVoiceTracking, refreshVoiceOccupancy, refreshVoiceParticipants, stopVoicePolling } from './occupancy';
import type { CallParticipant } from './types';
import { VoiceConnectionBar } from './views/voice-connection-bar';
import { VoiceChannelView } from './views/voice-channel-view';
import { RemoteAudioRenderer } from './views/call-media';

const NOBODY: readonly CallParticipant[] = [];

registerStore('CallStore', { create: () => void useCallStore.getState() });
registerSessionStore('CallStore', () => useCallStore.getState()._reset());
registerSignOutCall('disconnectCall', disconnectCall);
registerSignOutCall('stopMembershipRenewal', stopMembershipRenewal);
registerSignOutCall('forgetCallFocus', forgetCallFocus);

provideVoiceTracking({
  refreshVoiceParticipants: (client, roomId) => refreshVoiceParticipants(client, roomId),
  refreshVoiceOccupancy: (client, rebuilt) => refreshVoiceOccupancy(client, rebuilt),
  initVoiceTracking,
  stopVoicePolling,
});

provideCallLink({
  useActiveCall(): ActiveCall {
    const activeCallRoomId = useCallStore((s) => s.activeCallRoomId);
    const connectionState = useCallStore((s) => s.connectionState);
    const map = useCallStore((s) => s.participants);
    const participants = useMemo(() => [...map.values()], [map]);
    return useMemo(() => ({ activeCallRoomId, connectionState, participants }), [activeCallRoomId, connectionState, participants]);
  },
  useVoiceOccupancy: (roomId) => useCallStore((s) => s.participantsByRoom.get(roomId)) ?? NOBODY,
  VoiceChannelView,
});

providePanel('VoiceConnectionBar', VoiceConnectionBar);
// Remote audio plays whenever a call is connected, whatever pane is open.
providePanel('CallAudio', RemoteAudioRenderer);

// The user panel's microphone, deafen and disconnect switches.
provideCallControls({ use: (select) => useCallStore(select), get: () => useCallStore.getState() });
