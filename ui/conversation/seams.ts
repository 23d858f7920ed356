// The slot that a later area fills for the conversation view: the voice
// channel pane (ui/calls).

import type { ComponentType } from 'react';
import { Slot } from '@/shell/slots/registry';

// --- calls (ui/calls: the voice channel pane) ----------------------------------

/** What ui/calls offers this view; it plugs itself in with `provideCallLink`. */
export interface CallLink {
  /** The pane of a voice channel. */
  VoiceChannelView: ComponentType<{ roomId: string }>;
}

const callLink = new Slot<CallLink>('calls');

/** Plugs the calls area in; call before the first render. A second call throws. */
export function provideCallLink(next: CallLink): void {
  callLink.provide(next);
}

/** The voice channel pane, or null while the calls area is not in the page. */
export function voiceChannelView(): ComponentType<{ roomId: string }> | null {
  return callLink.get()?.VoiceChannelView ?? null;
}
