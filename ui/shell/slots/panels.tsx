// The regions of the layouts that later subsystems fill. Each subsystem
// provides its view here before the first render; an unfilled region stays
// empty (overlays render nothing at all).
import type { ComponentType } from 'react';

export interface PanelProps {
  VerificationBanner: object;
  ServerSidebar: object;
  ChannelSidebar: { variant?: 'full' };
  UserPanel: object;
  ChatView: object;
  MemberSidebar: object;
  ThreadPanel: object;
  SettingsPage: { embedded?: boolean };
  VoiceConnectionBar: object;
  ModalHost: object;
  VerificationDialog: object;
  ChannelContextMenu: object;
  MessageContextMenu: object;
  GlobalSearch: { onClose(): void; onSelect(roomId: string, eventId: string): void };
  QuickSwitcher: { onClose(): void };
  MediaBrowserModal: object;
}

export type PanelName = keyof PanelProps;

const provided = new Map<PanelName, ComponentType<never>>();

export function providePanel<N extends PanelName>(name: N, component: ComponentType<PanelProps[N]>): void {
  provided.set(name, component as ComponentType<never>);
}

export function providedPanel<N extends PanelName>(name: N): ComponentType<PanelProps[N]> | null {
  return (provided.get(name) as ComponentType<PanelProps[N]> | undefined) ?? null;
}

type SlotProps<N extends PanelName> = { name: N; emptyClassName?: string } & PanelProps[N];

/** The provided view of a region, or an empty block of the region's size. */
export function PanelSlot<N extends PanelName>({ name, emptyClassName, ...props }: SlotProps<N>) {
  const View = providedPanel(name);
  if (View) {
    const Typed = View as ComponentType<PanelProps[N]>;
    return <Typed {...(props as unknown as PanelProps[N])} />;
  }
  return <div data-region={name} className={emptyClassName} />;
}

/** An overlay's provided view, or nothing. */
export function OverlaySlot<N extends PanelName>({ name, ...props }: { name: N } & PanelProps[N]) {
  const View = providedPanel(name);
  if (!View) return null;
  const Typed = View as ComponentType<PanelProps[N]>;
  return <Typed {...(props as unknown as PanelProps[N])} />;
}
