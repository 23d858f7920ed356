// IdentityVerificationStore: the signed-in user's standing with the
// identity-verification service. Not persisted; reset at sign-out. An answer
// that arrives after a reset belongs to the previous session and is dropped.

import { create } from 'zustand';
import { identityServiceBase } from './config';
import { NOT_JSON, serviceRequest } from './identity-service';
import { SUBMIT_PATH, TEXT, parseSubmitAnswer, parseVerificationStatus, statusPath, submitErrorOf } from './logic/protocol';
import { getClient } from '@/session';
import type { SubmitResult, VerificationStatus } from './types';

export interface IdentityVerificationState {
  verification: VerificationStatus | null;
  loading: boolean;
  error: string | null;
  fetchVerificationStatus(): Promise<void>;
  submitVerification(idPhoto: File, secretPhoto: File): Promise<SubmitResult>;
  clearVerification(): void;
  resetState(): void;
}

const INITIAL = { verification: null, loading: false, error: null } as const;

// Raised by every reset; a request started under an older value is stale.
let generation = 0;

function ownUserId(): string | null {
  return getClient()?.getUserId() ?? null;
}

export const useIdentityVerificationStore = create<IdentityVerificationState>((set) => ({
  ...INITIAL,

  async fetchVerificationStatus() {
    const userId = ownUserId();
    const base = identityServiceBase();
    if (!userId || !base) return;
    const started = generation;
    set({ loading: true, error: null });
    let outcome: Partial<IdentityVerificationState>;
    try {
      const answer = await serviceRequest(base, statusPath(userId));
      const status = answer.ok && answer.body !== NOT_JSON ? parseVerificationStatus(answer.body) : null;
      if (!answer.ok) outcome = { error: TEXT.statusFailed };
      else if (!status) outcome = { error: TEXT.invalidAnswer };
      else outcome = { verification: status };
    } catch {
      outcome = { error: TEXT.statusNetwork };
    }
    if (started === generation) set({ ...outcome, loading: false });
  },

  async submitVerification(idPhoto, secretPhoto) {
    const userId = ownUserId();
    const base = identityServiceBase();
    if (!userId) return { success: false, error: TEXT.notSignedIn };
    if (!base) return { success: false, error: TEXT.submitFailed };
    const started = generation;
    set({ loading: true, error: null });
    const form = new FormData();
    form.append('matrixId', userId);
    form.append('idPhoto', idPhoto);
    form.append('secretPhoto', secretPhoto);
    let result: SubmitResult;
    let verification: VerificationStatus | null = null;
    try {
      const answer = await serviceRequest(base, SUBMIT_PATH, { method: 'POST', body: form });
      const pending = answer.ok && answer.body !== NOT_JSON ? parseSubmitAnswer(answer.body, new Date()) : null;
      if (!answer.ok) result = { success: false, error: submitErrorOf(answer.body) };
      else if (!pending) result = { success: false, error: TEXT.network };
      else {
        verification = { isVerified: false, logoUrl: null, pendingRequest: pending };
        result = { success: true };
      }
    } catch {
      result = { success: false, error: TEXT.network };
    }
    if (started === generation) {
      if (result.success) set({ verification, loading: false });
      else set({ loading: false, error: result.error });
    }
    return result;
  },

  clearVerification() {
    generation += 1;
    set(INITIAL);
  },

  resetState() {
    generation += 1;
    set(INITIAL);
  },
}));
