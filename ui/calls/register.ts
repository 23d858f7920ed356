// Plugs calls into the page: CallStore into start-up and sign-out, the
// occupancy tracker into the sync wiring, the voice channel pane into the
// conversation view, the call state and occupancy into the navigation views,
// and the connection bar and the remote audio into the layouts. Imported by the main module before start-up runs.
import { registerSessionStore, registerSignOutCall } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { providePanel } from '@/shell/slots/panels';
import { provideVoiceTracking } from '@/sync';
import { provideCallLink } from '@/conversation';
import { provideCallControls } from '@/navigation';
import { useCallStore } from './call-store';
import { disconnectCall } from './engine';
import { forgetCallFocus } from './focus-discovery';
import { stopMembershipRenewal } from './membership';
import { initVoiceTracking, refreshVoiceOccupancy, refreshVoiceParticipants, stopVoicePolling } from './occupancy';
import { VoiceConnectionBar } from './views/voice-connection-bar';
import { VoiceChannelView } from './views/voice-channel-view';
import { RemoteAudioRenderer } from './views/call-media';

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

provideCallLink({ VoiceChannelView });

providePanel('VoiceConnectionBar', VoiceConnectionBar);
// Remote audio plays whenever a call is connected, whatever pane is open.
providePanel('CallAudio', RemoteAudioRenderer);

// The user panel's microphone, deafen and disconnect switches, and who is in
// each voice channel for the channel list.
provideCallControls({ use: (select) => useCallStore(select), get: () => useCallStore.getState() });
