// The regions of the layouts that later areas fill. Each area provides its
// view here before the first render; an unfilled region stays empty (overlays
// render nothing at all). `PanelProps` is the contract between the layouts,
// which render each region with these props, and the area that provides its
// view, whose component must take them: `providePanel` checks that.
import type { ComponentType } from 'react';
import { Registry } from './registry';

/** Props of a view that takes none from the layout. */
type NoProps = Record<string, never>;

export interface PanelProps {
  VerificationBanner: NoProps;
  ServerSidebar: NoProps;
  ChannelSidebar: { variant?: 'full' };
  UserPanel: NoProps;
  ChatView: NoProps;
  MemberSidebar: NoProps;
  ThreadPanel: NoProps;
  SettingsPage: { embedded?: boolean };
  VoiceConnectionBar: NoProps;
  /** The running call's remote audio: mounted once per layout, whatever is on screen. */
  CallAudio: NoProps;
  ModalHost: NoProps;
  VerificationDialog: NoProps;
  ChannelContextMenu: NoProps;
  MessageContextMenu: NoProps;
  GlobalSearch: { onClose(): void; onSelect(roomId: string, eventId: string): void };
  QuickSwitcher: { onClose(): void };
  MediaBrowserModal: NoProps;
}

export type PanelName = keyof PanelProps;

type PanelViews = { [N in PanelName]: ComponentType<PanelProps[N]> };

// The registry guards against a second view for a region; `views` keeps each
// view with its own props type.
const provided = new Registry<PanelName, true>('panel');
const views: Partial<PanelViews> = {};

/** Provides the view of a region; a second view for the same region throws. */
export function providePanel<N extends PanelName>(name: N, component: PanelViews[N]): void {
  provided.register(name, true);
  views[name] = component;
}

/** Provides a stand-in view of a region, kept only until its owner provides the real one. */
export function providePanelStandIn<N extends PanelName>(name: N, component: PanelViews[N]): void {
  const taken = views[name] !== undefined;
  // Throws over another stand-in; keeps a real view.
  provided.registerStandIn(name, true);
  if (!taken) views[name] = component;
}

/** Provides the real view of a region in place of its stand-in (or of nothing). */
export function replacePanelStandIn<N extends PanelName>(name: N, component: PanelViews[N]): void {
  provided.replaceStandIn(name, true);
  views[name] = component;
}

export function providedPanel<N extends PanelName>(name: N): PanelViews[N] | null {
  return views[name] ?? null;
}

interface SlotProps<N extends PanelName> {
  name: N;
  /** What the layout hands to the view. */
  props: PanelProps[N];
  /** Classes of the empty block shown while no view is provided. */
  emptyClassName?: string;
}

/** The provided view of a region, or an empty block of the region's size. */
export function PanelSlot<N extends PanelName>({ name, props, emptyClassName }: SlotProps<N>) {
  const View: ComponentType<PanelProps[N]> | null = providedPanel(name);
  if (View) return <View {...props} />;
  return <div data-region={name} className={emptyClassName} />;
}

/** An overlay's provided view, or nothing. */
export function OverlaySlot<N extends PanelName>({ name, props }: Omit<SlotProps<N>, 'emptyClassName'>) {
  const View: ComponentType<PanelProps[N]> | null = providedPanel(name);
  return View ? <View {...props} /> : null;
}
