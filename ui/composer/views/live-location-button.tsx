// The composer's live-location button: the first position starts a share,
// every later one posts a further location message to the share's own room,
// a click stops it. While a share runs, the button stops that share in
// whatever room it is shown, and names the share's room when it is another.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasGeolocation, sharingRoomOf, useLiveLocationStore, watchLocation } from '../live-location-store';
import { sendLocationUpdate } from '../actions/send-location-update';
import { getClient } from '@/session';
import { useRoomStore } from '@/sync';
import { sendFailureText } from '../outbox';

const POSITION_UNAVAILABLE = 2;
const TIMEOUT = 3;

export function LiveLocationButton({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const [active, setActive] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const sharingRoom = useLiveLocationStore((s) => sharingRoomOf(s.myLiveLocations));
  const watch = useRef<{ watchId: number; stop(): void } | null>(null);
  const activeRef = useRef(false);
  // The room the button's own watch shares to.
  const watchRoom = useRef<string | null>(null);

  const endWatch = () => {
    watch.current?.stop();
    watch.current = null;
  };
  useEffect(() => endWatch, []);

  const setActiveBoth = (on: boolean) => {
    activeRef.current = on;
    setActive(on);
  };

  const onClick = async () => {
    if (!hasGeolocation()) {
      setError(t('location.notSupported'));
      return;
    }
    setError(null);
    const store = useLiveLocationStore.getState();
    const running = sharingRoomOf(store.myLiveLocations) ?? (activeRef.current ? watchRoom.current : null);
    if (running !== null) {
      endWatch();
      setActiveBoth(false);
      await store.stopSharing(running);
      return;
    }
    setBusy(true);
    try {
      if (!getClient()) throw new Error('Not logged in');
      endWatch();
      const shareRoom = roomId;
      watchRoom.current = shareRoom;
      const label = t('location.myLiveLocation');
      let starting = false;
      let refused = false;
      let w: { watchId: number; stop(): void } | null = null;
      w = watchLocation(
        (geoUri) => {
          if (refused) return;
          setError(null);
          const send = async () => {
            if (!activeRef.current) {
              if (starting) return;
              starting = true;
              try {
                await useLiveLocationStore.getState().startSharing(shareRoom, geoUri, label, w?.watchId);
                setActiveBoth(true);
              } finally {
                starting = false;
              }
            } else {
              // Stopped meanwhile (here or by another composer): nothing more goes out.
              if (!useLiveLocationStore.getState().myLiveLocations.has(shareRoom)) return;
              const sent = await sendLocationUpdate(shareRoom, geoUri, label);
              if (!sent.ok) setError(sent.error);
            }
          };
          send().catch((err: unknown) => {
            console.error('[Location] Failed to send update:', err);
            setError(sendFailureText(err));
          });
        },
        (err) => {
          console.error('[Location] Geolocation error:', err);
          setError(err.message);
          // A refusal ends the watch: a later position must never start a
          // second share while the button shows it is off. A position that is
          // briefly unavailable (the platform reports one on every change of
          // source) leaves the share and its watch running.
          if (err.code !== POSITION_UNAVAILABLE && err.code !== TIMEOUT) {
            setActiveBoth(false);
            refused = true;
            if (w && watch.current === w) endWatch();
            else w?.stop();
          }
        },
      );
      if (refused) w.stop();
      else watch.current = w;
    } catch (err) {
      setError(sendFailureText(err));
    } finally {
      setBusy(false);
    }
  };

  const on = active || sharingRoom !== null;
  const elsewhere = sharingRoom ?? (active ? watchRoom.current : null);
  // The name is isolated, so a hostile name cannot reorder the text around it.
  const elsewhereName = useRoomStore((s) => (elsewhere && elsewhere !== roomId ? (s.rooms.get(elsewhere)?.name ?? elsewhere) : null));
  const title = !on
    ? t('location.shareLocation')
    : elsewhereName
      ? t('location.stopSharingIn', { room: `\u2068${elsewhereName}\u2069` })
      : t('location.stopSharing');
  return (
    <div className="relative flex items-center">
      {error && (
        <div className="absolute bottom-full left-0 mb-2 whitespace-nowrap rounded bg-red px-2 py-1 text-xs text-white" data-location-error="">
          {error}
        </div>
      )}
      <button
        type="button"
        disabled={busy}
        title={title}
        aria-label={title}
        className={`${on ? 'text-accent' : 'text-text-muted hover:text-text-primary'} ${busy ? 'animate-pulse' : ''}`}
        onClick={() => void onClick()}
        data-location-button={on ? 'active' : 'idle'}
      >
        <svg width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M12 22s7-6.2 7-12a7 7 0 1 0-14 0c0 5.8 7 12 7 12z" />
          <circle cx="12" cy="10" r="2.5" />
        </svg>
      </button>
    </div>
  );
}
