// Reading the {"state": {...}, "version": n} records that persisted stores
// keep in local storage.

export interface StoredRecord {
  state: Record<string, unknown> | undefined;
  version?: number;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Parses a stored record. Anything that is not such a record (not JSON, not
 * an object, a "state" that is not an object) gives null: the store then
 * starts from its defaults as if nothing were stored.
 */
export function parseStoredRecord(text: string): StoredRecord | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed)) return null;
  const { state, version } = parsed;
  if (state !== undefined && !isPlainObject(state)) return null;
  const record: StoredRecord = { state: state as Record<string, unknown> | undefined };
  if (typeof version === 'number') record.version = version;
  return record;
}

export type FieldCheck = (value: unknown) => boolean;
export type FieldChecks<T> = { [K in keyof T]: FieldCheck };

export const isBoolean: FieldCheck = (v) => typeof v === 'boolean';
export const isString: FieldCheck = (v) => typeof v === 'string';
export const isStringOrNull: FieldCheck = (v) => v === null || typeof v === 'string';
export const isFiniteNumber: FieldCheck = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * Lays stored fields over the current values field by field. A field that is
 * missing from the stored state, or whose value has the wrong type, keeps the
 * current value; fields the store does not know are dropped.
 */
export function layOverFields<T extends object>(current: T, stored: unknown, checks: Partial<FieldChecks<T>>): T {
  const result = { ...current };
  if (!isPlainObject(stored)) return result;
  for (const key of Object.keys(checks) as (keyof T & string)[]) {
    if (!Object.prototype.hasOwnProperty.call(stored, key)) continue;
    const value = stored[key];
    if (checks[key]?.(value)) result[key] = value as T[typeof key];
  }
  return result;
}
