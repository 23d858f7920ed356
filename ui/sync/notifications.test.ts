import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { playNotificationSound, requestNotificationPermission } from './notifications';

// A Web Audio context that records what is scheduled on it.
class RecordingContext {
  static made: RecordingContext[] = [];
  static failOn: 'createGain' | null = null;
  currentTime = 12.5;
  state = 'running';
  destination = { node: 'out' };
  log: string[] = [];
  osc: { onended: (() => void) | null } | null = null;
  constructor() {
    RecordingContext.made.push(this);
  }
  param(name: string) {
    return {
      setValueAtTime: (v: number, t: number) => this.log.push(`${name}=${v}@${t}`),
      exponentialRampToValueAtTime: (v: number, t: number) => this.log.push(`${name}~>${v}@${t}`),
    };
  }
  createOscillator() {
    const osc = {
      type: '',
      frequency: this.param('freq'),
      connect: (n: unknown) => this.log.push(`osc->${n === this.destination ? 'out' : 'gain'}`),
      start: (t: number) => this.log.push(`start@${t} ${osc.type}`),
      stop: (t: number) => this.log.push(`stop@${t}`),
      onended: null as (() => void) | null,
    };
    this.osc = osc;
    return osc;
  }
  createGain() {
    if (RecordingContext.failOn === 'createGain') throw new Error('no gain');
    return { gain: this.param('gain'), connect: (n: unknown) => this.log.push(`gain->${n === this.destination ? 'out' : '?'}`) };
  }
  close() {
    this.log.push('close');
    this.state = 'closed';
    return Promise.resolve();
  }
}

beforeEach(() => {
  RecordingContext.made = [];
  RecordingContext.failOn = null;
  vi.stubGlobal('AudioContext', RecordingContext);
});
afterEach(() => vi.unstubAllGlobals());

test('the beep: 800 Hz then 600 Hz after 0.1 s, gain volume × 0.3 falling to 0.001 at 0.35 s, context closed at the end', () => {
  useSettingsStore.setState({ enableNotificationSounds: true, notificationVolume: 0.5 });
  playNotificationSound();
  const [ctx] = RecordingContext.made;
  const t0 = 12.5;
  expect(ctx.log).toEqual([
    'osc->gain',
    'gain->out',
    `freq=800@${t0}`,
    `freq=600@${t0 + 0.1}`,
    `gain=0.15@${t0}`,
    `gain~>0.001@${t0 + 0.35}`,
    `start@${t0} sine`,
    `stop@${t0 + 0.35}`,
  ]);
  ctx.osc!.onended!();
  ctx.osc!.onended!();
  expect(ctx.log.filter((l) => l === 'close')).toHaveLength(1);
});

test.each([
  ['volume 0', { enableNotificationSounds: true, notificationVolume: 0 }],
  ['sounds off', { enableNotificationSounds: false, notificationVolume: 0.7 }],
])('%s: nothing is played and no context is created', (_name, settings) => {
  useSettingsStore.setState(settings);
  playNotificationSound();
  expect(RecordingContext.made).toHaveLength(0);
});

test('a failure before the tone starts closes the context and reports nothing', () => {
  useSettingsStore.setState({ enableNotificationSounds: true, notificationVolume: 0.7 });
  RecordingContext.failOn = 'createGain';
  expect(() => playNotificationSound()).not.toThrow();
  expect(RecordingContext.made[0].log).toEqual(['close']);
});

test('without an audio context nothing happens', () => {
  vi.stubGlobal('AudioContext', undefined);
  expect(() => playNotificationSound()).not.toThrow();
});

test('the permission is asked only while undecided, and a refusal is ignored', async () => {
  const ask = vi.fn(() => Promise.reject(new Error('dismissed')));
  vi.stubGlobal('Notification', { permission: 'default', requestPermission: ask });
  requestNotificationPermission();
  vi.stubGlobal('Notification', { permission: 'denied', requestPermission: ask });
  requestNotificationPermission();
  await new Promise((r) => setTimeout(r, 0));
  expect(ask).toHaveBeenCalledTimes(1);
});
