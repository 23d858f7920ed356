// The microphone level of one read of an analyser's time-domain bytes.

/** Root mean square of the samples around 128, scaled by 5 and capped at 1. */
export function levelOf(samples: Uint8Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i]! - 128) / 128;
    sum += v * v;
  }
  return Math.min(1, Math.sqrt(sum / samples.length) * 5);
}
