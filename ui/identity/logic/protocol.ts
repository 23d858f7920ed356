// The identity-verification service's protocol: request paths, the fixed
// German failure texts, and the reading of its answers. The service is a
// separate party: every answer is checked field by field, and only an https
// address is ever kept as a picture source.

import type { PendingVerificationRequest, StaffAnswer, VerificationStatus } from '../types';

export const TEXT = {
  statusFailed: 'Konnte Verifizierungsstatus nicht laden',
  invalidAnswer: 'Ungültige Antwort vom Verifizierungsserver',
  statusNetwork: 'Netzwerkfehler beim Laden des Verifizierungsstatus',
  notSignedIn: 'Nicht eingeloggt',
  submitFailed: 'Fehler beim Einreichen',
  network: 'Netzwerkfehler',
} as const;

/** A service error text is shown as it is, but never longer than this. */
export const MAX_ERROR_LENGTH = 300;

export function statusPath(userId: string): string {
  return `/api/verification/status/${encodeURIComponent(userId)}`;
}

export const SUBMIT_PATH = '/api/verification';

export function staffCheckPath(userId: string): string {
  return `/api/verification/check/${encodeURIComponent(userId)}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Text of a string or number field; anything else is empty. */
function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** The address when it is an absolute https URL, else null (javascript:, data:, http:, relative...). */
export function httpsUrlOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

function pendingOf(value: unknown): PendingVerificationRequest | null {
  if (!isRecord(value)) return null;
  return {
    id: textOf(value.id),
    submittedAt: textOf(value.submittedAt),
    pin: textOf(value.pin),
    pinExpiresAt: textOf(value.pinExpiresAt),
  };
}

/** A status answer, or null when the body is not a status object at all. */
export function parseVerificationStatus(body: unknown): VerificationStatus | null {
  if (!isRecord(body)) return null;
  return {
    isVerified: body.isVerified === true,
    logoUrl: httpsUrlOrNull(body.logoUrl),
    pendingRequest: pendingOf(body.pendingRequest),
  };
}

/** The pending request a successful submit answers with, or null when the body is no object. */
export function parseSubmitAnswer(body: unknown, now: Date): PendingVerificationRequest | null {
  if (!isRecord(body)) return null;
  return { id: textOf(body.id), submittedAt: now.toISOString(), pin: textOf(body.pin), pinExpiresAt: textOf(body.pinExpiresAt) };
}

/** The message of a failed submit: the body's non-empty `error`, else the fixed text. */
export function submitErrorOf(body: unknown): string {
  const error = isRecord(body) && typeof body.error === 'string' ? body.error.trim() : '';
  return error ? error.slice(0, MAX_ERROR_LENGTH) : TEXT.submitFailed;
}

const NOT_STAFF: StaffAnswer = { isStaff: false, role: null, staffId: null };

/** A staff check answer; anything but an object with `isStaff` true is "not staff". */
export function parseStaffAnswer(body: unknown): StaffAnswer {
  if (!isRecord(body) || body.isStaff !== true) return NOT_STAFF;
  return { isStaff: true, role: textOf(body.role) || null, staffId: textOf(body.staffId) || null };
}
