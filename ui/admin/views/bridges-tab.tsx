// The bridges of a room, read-only: what its bridge state events announce.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { BRIDGE_PROTOCOLS, useBridgeStore } from '@/sync';
import type { BridgeInfo } from '@/sync/types';

const PROTOCOL_EMOJI: Readonly<Record<string, string>> = {
  irc: '\u{1F4AC}',
  telegram: '\u2708\uFE0F',
  discord: '\u{1F3AE}',
  slack: '\u{1F4CC}',
  signal: '\u{1F510}',
  whatsapp: '\u{1F4F1}',
  facebook: '\u{1F465}',
  twitter: '\u{1F426}',
  instagram: '\u{1F4F8}',
};
const OTHER_PROTOCOL = '\u{1F310}';

function protocolEmoji(protocol: string): string {
  const key = protocol.toLowerCase();
  return Object.hasOwn(PROTOCOL_EMOJI, key) ? PROTOCOL_EMOJI[key] : OTHER_PROTOCOL;
}

export function ProtocolIcon({ protocol }: { protocol: string }) {
  return (
    <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-bg-tertiary" aria-hidden="true">
      <Emoji emoji={protocolEmoji(protocol)} size={20} />
    </span>
  );
}

export function BridgeStatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  const [cls, key] =
    status === 'connected'
      ? ['bg-green/20 text-green', 'bridges.connected']
      : status === 'disconnected'
        ? ['bg-red/20 text-red', 'bridges.disconnected']
        : ['bg-bg-active text-text-muted', 'bridges.unknown'];
  return (
    <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${cls}`} data-bridge-status={status}>
      {t(key)}
    </span>
  );
}

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function BridgeCard({ bridge }: { bridge: BridgeInfo }) {
  const { t, i18n } = useTranslation();
  return (
    <div className="flex gap-3 rounded-md bg-bg-secondary p-3" data-bridge={bridge.protocol}>
      <ProtocolIcon protocol={bridge.protocol} />
      <div className="min-w-0 flex-1 space-y-0.5 text-sm text-text-secondary">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-semibold text-text-primary">
            {capitalised(bridge.protocol)}
            {bridge.networkName ? ` / ${bridge.networkName}` : ''}
            {bridge.networkId && bridge.networkId !== bridge.networkName ? ` (${bridge.networkId})` : ''}
          </span>
          <BridgeStatusBadge status={bridge.isConnected === false ? 'disconnected' : 'connected'} />
        </div>
        {bridge.channelName && (
          <div className="truncate">
            #{bridge.channelName}
            {bridge.channelTopic && <em className="ml-1 text-text-muted">{bridge.channelTopic}</em>}
          </div>
        )}
        {bridge.remoteUserId && <div className="truncate">Bridged user: {bridge.remoteUserDisplayName || bridge.remoteUserId}</div>}
        {bridge.bridgeBotUserId && <div className="truncate">Bot: {bridge.bridgeBotUserId}</div>}
        {bridge.lastActivityTs > 0 && (
          <div className="text-xs text-text-muted">
            {t('bridges.lastActivity')}: {new Date(bridge.lastActivityTs).toLocaleString(i18n.language || undefined)}
          </div>
        )}
      </div>
    </div>
  );
}

export function BridgesTab({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const loadBridges = useBridgeStore((s) => s.loadBridges);
  const bridges = useBridgeStore((s) => s.getBridgesForRoom(roomId));
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    loadBridges(roomId)
      .catch((err: unknown) => {
        console.error('Failed to load bridges:', err);
        if (live) setError(t('bridges.loadError'));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [roomId, loadBridges, t]);

  return (
    <div className="space-y-3" data-bridges-tab={roomId}>
      <p className="text-sm text-text-muted">{t('bridges.description')}</p>
      <div className="rounded-md bg-bg-secondary p-3">
        <h3 className="mb-2 text-xs font-semibold text-text-muted uppercase">{t('bridges.supportedNetworks')}</h3>
        <div className="flex flex-wrap gap-1.5">
          {Object.values(BRIDGE_PROTOCOLS).map((id) => (
            <span key={id} className="flex items-center gap-1 rounded-full bg-bg-tertiary px-2 py-0.5 text-xs text-text-secondary">
              <Emoji emoji={protocolEmoji(id)} size={14} />
              {id}
            </span>
          ))}
        </div>
      </div>
      {loading ? (
        <div className="flex justify-center p-4">
          <span className="size-5 animate-spin rounded-full border-2 border-accent border-t-transparent" />
        </div>
      ) : error ? (
        <div className="rounded-md bg-red/10 p-3 text-sm text-red" data-bridges-error="">
          {error}
        </div>
      ) : bridges.length === 0 ? (
        <div className="flex flex-col items-center gap-1 p-4 text-center text-sm text-text-muted" data-bridges-empty="">
          <Emoji emoji={'\u{1F309}'} size={32} />
          <span className="font-semibold text-text-secondary">{t('bridges.noBridges')}</span>
          <span>{t('bridges.noBridgesHint')}</span>
        </div>
      ) : (
        <div className="space-y-2">
          {bridges.map((b) => (
            <BridgeCard key={`${b.protocol}|${b.bridgeBotUserId}|${b.networkId ?? ''}|${b.channelName ?? ''}`} bridge={b} />
          ))}
        </div>
      )}
      {!loading && !error && bridges.length > 0 && <p className="text-xs text-text-muted">{t('bridges.hint')}</p>}
    </div>
  );
}
