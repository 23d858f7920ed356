// The emoji (or number) comparison of a verifier, as the dialog shows it.

export interface SasValue {
  emoji?: readonly (readonly [string, string])[];
  decimal?: readonly number[];
}

export interface SasCallbacks {
  sas: SasValue;
  confirm(): Promise<void>;
  mismatch(): void;
  cancel(): void;
}

/** The comparison with its three functions bound, or null when anything is missing. */
export function adaptSasCallbacks(value: unknown): SasCallbacks | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as { sas?: unknown; confirm?: unknown; mismatch?: unknown; cancel?: unknown };
  if (!v.sas || typeof v.sas !== 'object') return null;
  if (typeof v.confirm !== 'function' || typeof v.mismatch !== 'function' || typeof v.cancel !== 'function') return null;
  return {
    sas: v.sas as SasValue,
    confirm: (v.confirm as () => Promise<void>).bind(value),
    mismatch: (v.mismatch as () => void).bind(value),
    cancel: (v.cancel as () => void).bind(value),
  };
}
