// Bridge state events ("m.bridge" and its unstable predecessor) read into BridgeInfo.

import type { BridgeInfo } from '../types';
import { isFiniteNumber, isObject } from './state-content';

export const BRIDGE_EVENT_TYPES = ['m.bridge', 'uk.half-shot.msc3776.bridge'] as const;

/** The networks the room settings list as supported. */
export const BRIDGE_PROTOCOLS = {
  irc: 'irc',
  telegram: 'telegram',
  discord: 'discord',
  slack: 'slack',
  signal: 'signal',
  whatsapp: 'whatsapp',
  facebook: 'facebook',
  twitter: 'twitter',
  instagram: 'instagram',
} as const;
export type BridgeProtocol = (typeof BRIDGE_PROTOCOLS)[keyof typeof BRIDGE_PROTOCOLS];

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function isEmpty(value: unknown): boolean {
  if (value === undefined || value === null || value === '' || value === false || value === 0) return true;
  if (Array.isArray(value)) return value.length === 0;
  return isObject(value) && Object.keys(value).length === 0;
}

/**
 * One bridge from an event content, or null when the content is not an object
 * or has no `bridge`. Fields of the wrong type are left out.
 */
export function parseBridgeContent(content: unknown, now: number): BridgeInfo | null {
  if (!isObject(content)) return null;
  const bridge = content.bridge;
  if (isEmpty(bridge)) return null;
  const info: BridgeInfo = {
    bridgeBotUserId: (isObject(bridge) && text(bridge.bot_user_id)) || '',
    protocol: (isObject(content.protocol) && text(content.protocol.id)) || 'unknown',
    isConnected: true,
    lastActivityTs: isFiniteNumber(content.updated_at) ? content.updated_at : now,
  };
  const network = content.network;
  if (isObject(network)) {
    info.networkId = text(network.id);
    info.networkName = text(network.name);
  }
  const channel = content.channel;
  if (isObject(channel)) {
    info.channelName = text(channel.name);
    info.channelTopic = text(channel.topic);
  }
  const user = content.user;
  if (isObject(user)) {
    info.remoteUserId = text(user.id);
    info.remoteUserDisplayName = text(user.name);
  }
  for (const key of Object.keys(info) as (keyof BridgeInfo)[]) if (info[key] === undefined) delete info[key];
  return info;
}

/** Drops later bridges with the same bot and protocol. */
export function dedupeBridges(bridges: readonly BridgeInfo[]): BridgeInfo[] {
  const seen = new Set<string>();
  return bridges.filter((b) => {
    const key = `${b.bridgeBotUserId}:${b.protocol}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}
