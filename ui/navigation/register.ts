// Plugs the navigation views into the page: the space rail, the channel list, the member list,
// the user panel and the channel menu into the layouts, and the stored
// channel order into start-up. Imported by the main module before start-up
// runs.
import { createElement, Fragment } from 'react';
import { providePanel } from '@/shell/slots/panels';
import { registerStore } from '@/shell/startup/store-order';
import { useChannelOrderStore } from './channel-order-store';
import { ServerSidebar } from './views/server-sidebar';
import { MemberSidebar } from './views/member-sidebar';
import { UserPanel } from './views/user-panel';
import { ChannelContextMenu } from './views/channel-context-menu';
import { ChannelSidebar } from './views/channel-sidebar';
import { ProfileCardLayer } from './views/profile-card';
import './quick-switcher-register';

// The order restores itself from local storage when created; it is not a
// session store and survives sign-out.
registerStore('ChannelOrderStore', { create: () => void useChannelOrderStore.getState() });

providePanel('ServerSidebar', ServerSidebar);
providePanel('ChannelSidebar', ChannelSidebar);
providePanel('MemberSidebar', MemberSidebar);
providePanel('UserPanel', UserPanel);
// Both layouts hold the channel menu's overlay once; the profile card, which
// floats the same way, shares it.
providePanel('ChannelContextMenu', function NavigationOverlays() {
  return createElement(Fragment, null, createElement(ChannelContextMenu), createElement(ProfileCardLayer));
});
