// The voice settings popover: device lists (held only while it is open) and
// the default microphone's input level.

import { useEffect, useRef, useState, type RefObject } from 'react';
import { Emoji } from '@/shell/primitives/emoji';
import { useUiStore } from '@/shell/stores/ui-store';
import { deviceName, inputLevel, levelColor } from '../logic/user-panel';
import { useDismiss } from './floating';

interface Devices {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
}

/**
 * Listens to the default microphone while mounted. Everything it obtained is
 * released on unmount, and a stream that arrives after that is stopped at once.
 */
function useInputLevel(): number {
  const [level, setLevel] = useState(0);
  useEffect(() => {
    let closed = false;
    let stream: MediaStream | null = null;
    let context: AudioContext | null = null;
    let frame = 0;
    const release = () => {
      cancelAnimationFrame(frame);
      stream?.getTracks().forEach((t) => t.stop());
      // Closing is clean-up: a context that will not close goes with the page.
      if (context && context.state !== 'closed') void context.close().catch(() => {});
    };
    const media = navigator.mediaDevices;
    if (media?.getUserMedia) {
      media
        .getUserMedia({ audio: true })
        .then((s) => {
          stream = s;
          if (closed) {
            release();
            return;
          }
          try {
            context = new AudioContext();
            const analyser = context.createAnalyser();
            analyser.fftSize = 256;
            context.createMediaStreamSource(s).connect(analyser);
            const bins = new Uint8Array(analyser.frequencyBinCount);
            const tick = () => {
              analyser.getByteFrequencyData(bins);
              setLevel(inputLevel(bins));
              frame = requestAnimationFrame(tick);
            };
            frame = requestAnimationFrame(tick);
          } catch {
            setLevel(0);
            release();
          }
        })
        .catch(() => setLevel(0));
    }
    return () => {
      closed = true;
      release();
    };
  }, []);
  return level;
}

function DeviceSelect({ label, devices }: { label: string; devices: MediaDeviceInfo[] }) {
  const [value, setValue] = useState('default');
  return (
    <label className="block">
      <span className="mb-1 block text-xs font-bold text-text-muted">{label}</span>
      <select
        value={value}
        onChange={(e) => setValue(e.target.value)}
        className="w-full rounded-sm bg-bg-input px-2 py-1.5 text-sm text-text-primary outline-none"
        data-device-select={label}
      >
        <option value="default">Standard (Systemstandard)</option>
        {devices.map((d) => (
          <option key={d.deviceId} value={d.deviceId}>
            {deviceName(d.label, d.deviceId)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function VoiceSettingsPopover({ onClose, keepOpen }: { onClose(): void; keepOpen: readonly RefObject<HTMLElement | null>[] }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss([ref, ...keepOpen], onClose, false);
  const [devices, setDevices] = useState<Devices>({ inputs: [], outputs: [] });
  const level = useInputLevel();

  useEffect(() => {
    let open = true;
    navigator.mediaDevices
      ?.enumerateDevices()
      .then((list) => {
        if (open) setDevices({ inputs: list.filter((d) => d.kind === 'audioinput'), outputs: list.filter((d) => d.kind === 'audiooutput') });
      })
      // Without a device list only the default entries are offered.
      .catch(() => {});
    return () => {
      open = false;
    };
  }, []);

  return (
    <div ref={ref} className="absolute bottom-full left-0 z-50 mb-2 w-80 space-y-3 rounded-lg bg-bg-floating p-4 shadow-xl" data-voice-popover="">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-semibold text-text-primary">Voice Settings</h3>
        <button type="button" onClick={onClose} aria-label="×" className="text-text-muted hover:text-text-primary">
          ×
        </button>
      </div>
      <DeviceSelect label="INPUT" devices={devices.inputs} />
      <DeviceSelect label="OUTPUT" devices={devices.outputs} />
      <div>
        <span className="mb-1 block text-xs font-bold text-text-muted">INPUT LEVEL</span>
        <div className="flex items-center gap-2">
          <div className="h-2 flex-1 overflow-hidden rounded-full bg-bg-input">
            <div className="h-full" style={{ width: `${level}%`, backgroundColor: levelColor(level) }} />
          </div>
          <span className="w-10 text-right text-xs text-text-muted" data-input-level={Math.round(level)}>
            {Math.round(level)}%
          </span>
        </div>
      </div>
      <div>
        <span className="mb-1 block text-xs font-bold text-text-muted">OUTPUT LEVEL</span>
        <div className="flex items-center gap-2">
          <div className="h-2 flex-1 overflow-hidden rounded-full bg-bg-input">
            <div className="h-full" style={{ width: '0%', backgroundColor: '#3b82f6' }} />
          </div>
          <span className="w-10 text-right text-xs text-text-muted">—</span>
        </div>
      </div>
      <button
        type="button"
        onClick={() => {
          onClose();
          useUiStore.getState().openModal('settings');
        }}
        className="flex w-full items-center justify-between rounded-sm px-2 py-1.5 text-sm text-text-secondary hover:bg-bg-hover"
        data-advanced-voice=""
      >
        <span className="flex items-center gap-2">
          <Emoji emoji="⚙️" size={16} />
          <span>Erweiterte Stimmeinstellungen</span>
        </span>
        <span aria-hidden="true">›</span>
      </button>
    </div>
  );
}
