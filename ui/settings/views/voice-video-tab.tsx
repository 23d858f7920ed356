// Microphone, speaker and camera for calls, with a level test, a test tone
// and a camera preview. Everything the tab starts ends when it goes.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { callDeviceFor, toDeviceEntries, type DeviceEntry, type MediaKind } from '../logic/devices';
import { levelOf } from '../logic/level';
import { applyMediaInputs } from '../actions/apply-media-inputs';
import { isInCall, switchCallDevice } from '@/calls';
import { Card, Divider, TabPage } from './forms';

const NO_DEVICES =
  "No audio or video devices detected. If you're on WSL2, make sure PulseAudio/PipeWire is running. You can still join voice channels and hear others.";
const MIC_TEST_MS = 5000;

function stopStream(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}

function audioContextCtor(): typeof AudioContext | undefined {
  return (
    (globalThis as { AudioContext?: typeof AudioContext }).AudioContext ??
    (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext
  );
}

interface MicTest {
  stream: MediaStream | null;
  context: AudioContext | null;
  frame: number | null;
  timer: ReturnType<typeof setTimeout> | null;
}

export function VoiceVideoTab() {
  const { t } = useTranslation();
  const audioInputDeviceId = useSettingsStore((s) => s.audioInputDeviceId);
  const audioOutputDeviceId = useSettingsStore((s) => s.audioOutputDeviceId);
  const videoInputDeviceId = useSettingsStore((s) => s.videoInputDeviceId);
  const [devices, setDevices] = useState<DeviceEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [previewing, setPreviewing] = useState(false);

  const live = useRef(true);
  const micTest = useRef<MicTest | null>(null);
  const tone = useRef<AudioContext | null>(null);
  const preview = useRef<MediaStream | null>(null);
  const video = useRef<HTMLVideoElement>(null);
  const levelBar = useRef<HTMLDivElement>(null);
  const devicesRef = useRef<DeviceEntry[]>([]);

  const loadDevices = useCallback(async () => {
    setLoading(true);
    setError(null);
    const media = navigator.mediaDevices;
    if (!media?.enumerateDevices) {
      setError(t('voice.mediaDeviceApisNotAvailable'));
      setDevices([]);
      setLoading(false);
      return;
    }
    try {
      // Labels are given only once a capture has been allowed.
      for (const constraints of [{ audio: true }, { video: true }] as MediaStreamConstraints[]) {
        try {
          stopStream(await media.getUserMedia(constraints));
        } catch {
          // A kind without a device or without permission is simply not primed.
        }
        if (!live.current) return;
      }
      const entries = toDeviceEntries(await media.enumerateDevices());
      if (!live.current) return;
      if (entries.length === 0) setError(NO_DEVICES);
      devicesRef.current = entries;
      setDevices(entries);
    } catch (err) {
      console.error('Failed to list devices:', err);
      if (live.current) setError(t('errors.microphoneAccess'));
    } finally {
      if (live.current) setLoading(false);
    }
  }, [t]);

  const stopMicTest = useCallback(() => {
    const test = micTest.current;
    micTest.current = null;
    if (!test) return;
    if (test.timer !== null) clearTimeout(test.timer);
    if (test.frame !== null) cancelAnimationFrame(test.frame);
    stopStream(test.stream);
    // Closing is clean-up; the test has ended either way.
    void test.context?.close().catch(() => {});
    if (live.current) setTesting(false);
  }, []);

  const startMicTest = async () => {
    stopMicTest();
    const test: MicTest = { stream: null, context: null, frame: null, timer: null };
    micTest.current = test;
    setTesting(true);
    try {
      const deviceId = useSettingsStore.getState().audioInputDeviceId;
      test.stream = await navigator.mediaDevices.getUserMedia({ audio: deviceId ? { deviceId: { exact: deviceId } } : true, video: false });
      if (micTest.current !== test) {
        stopStream(test.stream);
        return;
      }
      const Ctor = audioContextCtor();
      if (!Ctor) throw new Error('no audio context');
      test.context = new Ctor();
      const analyser = test.context.createAnalyser();
      analyser.fftSize = 256;
      test.context.createMediaStreamSource(test.stream).connect(analyser);
      // One buffer for the whole test: a frame reads into it and moves the
      // bar directly, without a render; the bar keeps the last level.
      const samples = new Uint8Array(analyser.fftSize / 2);
      let shown = -1;
      const onFrame = () => {
        if (micTest.current !== test) return;
        analyser.getByteTimeDomainData(samples);
        const percent = Math.round(levelOf(samples) * 100);
        const bar = levelBar.current;
        if (bar && percent !== shown) {
          shown = percent;
          bar.style.width = `${percent}%`;
          bar.dataset.micLevel = String(percent);
        }
        test.frame = requestAnimationFrame(onFrame);
      };
      test.frame = requestAnimationFrame(onFrame);
      test.timer = setTimeout(stopMicTest, MIC_TEST_MS);
      // A microphone unplugged during the test ends it.
      for (const track of test.stream.getAudioTracks()) {
        track.addEventListener('ended', () => {
          if (micTest.current !== test) return;
          stopMicTest();
          setError(t('errors.microphoneTest'));
        });
      }
    } catch (err) {
      console.error('Microphone test failed:', err);
      if (micTest.current === test) {
        stopMicTest();
        if (live.current) setError(t('errors.microphoneTest'));
      } else {
        stopStream(test.stream);
        // Closing is clean-up; the test has ended either way.
        void test.context?.close().catch(() => {});
      }
    }
  };

  const playTestTone = () => {
    // Clean-up of the previous tone; a new one starts regardless.
    void tone.current?.close().catch(() => {});
    tone.current = null;
    const Ctor = audioContextCtor();
    if (!Ctor) return;
    const context = new Ctor();
    tone.current = context;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.value = 880;
    gain.gain.value = 0.05;
    oscillator.connect(gain).connect(context.destination);
    oscillator.onended = () => {
      if (tone.current === context) tone.current = null;
      // Clean-up after the tone ended.
      void context.close().catch(() => {});
    };
    oscillator.start();
    oscillator.stop(context.currentTime + 0.3);
  };

  const stopPreview = useCallback(() => {
    stopStream(preview.current);
    preview.current = null;
    if (video.current) video.current.srcObject = null;
    if (live.current) setPreviewing(false);
  }, []);

  const startPreview = async () => {
    stopPreview();
    let stream: MediaStream | null = null;
    try {
      const deviceId = useSettingsStore.getState().videoInputDeviceId;
      stream = await navigator.mediaDevices.getUserMedia({ video: deviceId ? { deviceId: { exact: deviceId } } : true, audio: false });
      if (!live.current) {
        stopStream(stream);
        return;
      }
      stopStream(preview.current);
      preview.current = stream;
      if (video.current) {
        video.current.srcObject = stream;
        // A refused autoplay leaves the preview still; the camera is open either way.
        void video.current.play()?.catch(() => {});
      }
      setPreviewing(true);
    } catch (err) {
      console.error('Camera preview failed:', err);
      stopStream(stream);
      if (live.current) setError(t('errors.cameraAccess'));
    }
  };

  useEffect(() => {
    live.current = true;
    void loadDevices();
    return () => {
      live.current = false;
      stopMicTest();
      stopStream(preview.current);
      preview.current = null;
      // Clean-up as the tab goes.
      void tone.current?.close().catch(() => {});
      tone.current = null;
    };
  }, [loadDevices, stopMicTest]);

  const choose = (kind: MediaKind, value: string) => {
    const id = value === '' ? null : value;
    const settings = useSettingsStore.getState();
    if (kind === 'audioinput') settings.setAudioInputDeviceId(id);
    else if (kind === 'audiooutput') settings.setAudioOutputDeviceId(id);
    else settings.setVideoInputDeviceId(id);
    if (isInCall()) {
      // "Default device" moves the call to the system default device too.
      const target = callDeviceFor(kind, id, devicesRef.current);
      // The choice is stored; a device the call cannot move to leaves it where it is.
      if (target !== null) void switchCallDevice(kind, target).catch(() => {});
    }
    if (kind === 'audioinput') applyMediaInputs(id, useSettingsStore.getState().videoInputDeviceId);
    else if (kind === 'videoinput') applyMediaInputs(useSettingsStore.getState().audioInputDeviceId, id);
  };

  const select = (kind: MediaKind, value: string | null, label: string, hint?: ReactNode) => (
    <label className="flex flex-col gap-1">
      <span className="text-[12px] font-bold uppercase text-text-muted">{label}</span>
      <select
        data-device-select={kind}
        value={value ?? ''}
        onChange={(e) => choose(kind, e.target.value)}
        className="rounded bg-bg-input px-3 py-2 text-[14px] text-text-primary"
      >
        <option value="">Default device</option>
        {devices
          .filter((d) => d.kind === kind)
          .map((d) => (
            <option key={d.deviceId} value={d.deviceId}>
              {d.label}
            </option>
          ))}
      </select>
      {hint && <span className="text-[12px] text-text-muted">{hint}</span>}
    </label>
  );

  return (
    <TabPage title={t('settings.voiceVideo')} description="Choose your microphone, speaker, and camera for voice and video calls.">
      {loading ? (
        <div className="flex items-center gap-2 text-text-muted" data-devices-loading="">
          <div className="h-4 w-4 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
          {t('settings.loadingDevices')}
        </div>
      ) : (
        <>
          {error && (
            <div data-voice-error="" className="rounded-lg border border-red bg-red/10 p-3 text-[14px] text-red">
              {error}
            </div>
          )}
          <Card title={t('settings.inputOutput')}>
            <div className="flex flex-col gap-4">
              {select('audioinput', audioInputDeviceId, t('settings.microphone'))}
              {select(
                'audiooutput',
                audioOutputDeviceId,
                t('settings.speakerOutput'),
                'Used for hearing other participants. Applied when you join a call.',
              )}
              {select(
                'videoinput',
                videoInputDeviceId,
                t('settings.camera'),
                'Used when you turn your camera on in a voice or video call. Change takes effect when you turn the camera on (or toggle it off and on).',
              )}
              <button
                type="button"
                data-refresh-devices=""
                onClick={() => void loadDevices()}
                className="self-start text-[13px] text-text-link hover:underline"
              >
                {t('settings.refreshDeviceList')}
              </button>
            </div>
            <Divider />
            <h3 className="mb-3 text-[11px] font-bold uppercase tracking-wide text-text-muted">{t('settings.qualityChecks')}</h3>
            <div className="flex flex-wrap gap-2">
              <button
                type="button"
                data-mic-test=""
                onClick={() => (testing ? stopMicTest() : void startMicTest())}
                className="rounded bg-accent px-3 py-1.5 text-[14px] text-white"
              >
                {testing ? t('settings.stopMicTest') : t('settings.testMicrophone')}
              </button>
              <button type="button" data-test-tone="" onClick={playTestTone} className="rounded bg-bg-active px-3 py-1.5 text-[14px]">
                {t('settings.playTestTone')}
              </button>
              <button
                type="button"
                data-camera-preview=""
                onClick={() => (previewing ? stopPreview() : void startPreview())}
                className="rounded bg-bg-active px-3 py-1.5 text-[14px]"
              >
                {previewing ? t('settings.stopCameraPreview') : t('settings.startCameraPreview')}
              </button>
            </div>
            <div className="mt-3 h-2 w-full overflow-hidden rounded bg-bg-tertiary">
              <div ref={levelBar} data-mic-level="0" className="h-full bg-green" style={{ width: '0%' }} />
            </div>
          </Card>
        </>
      )}
      <video
        id="camera-preview-video"
        ref={video}
        autoPlay
        muted
        playsInline
        className="w-full max-w-md rounded bg-black"
        style={{ display: previewing ? 'block' : 'none' }}
      />
    </TabPage>
  );
}
