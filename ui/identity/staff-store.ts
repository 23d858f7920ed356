// StaffStore: whether the signed-in user is staff of the identity-verification
// service. An answer, positive or negative, is reused for STAFF_REUSE_MS. Not
// persisted; reset at sign-out (an answer arriving after that is dropped).

import { create } from 'zustand';
import { identityServiceBase } from './config';
import { NOT_JSON, serviceRequest } from './identity-service';
import { parseStaffAnswer, staffCheckPath } from './logic/protocol';
import { staffAnswerFresh } from './logic/timing';
import { getClient } from '@/session';

export interface StaffState {
  isStaff: boolean | null;
  staffRole: string | null;
  staffId: string | null;
  checkedAt: number;
  checkStaffStatus(): Promise<void>;
  clearStaff(): void;
  resetState(): void;
}

const INITIAL = { isStaff: null, staffRole: null, staffId: null, checkedAt: 0 } as const;

let generation = 0;
let inFlight: Promise<void> | null = null;

export const useStaffStore = create<StaffState>((set, get) => ({
  ...INITIAL,

  checkStaffStatus() {
    const startedAt = Date.now();
    const { isStaff, checkedAt } = get();
    if (staffAnswerFresh(isStaff, checkedAt, startedAt)) return Promise.resolve();
    if (inFlight) return inFlight;
    const started = generation;
    const notStaff = () => {
      if (started === generation) set({ isStaff: false, staffRole: null, staffId: null, checkedAt: startedAt });
    };
    const userId = getClient()?.getUserId() ?? null;
    const base = identityServiceBase();
    if (!userId || !base) {
      notStaff();
      return Promise.resolve();
    }
    const check = (async () => {
      try {
        const answer = await serviceRequest(base, staffCheckPath(userId));
        const staff = answer.ok && answer.body !== NOT_JSON ? parseStaffAnswer(answer.body) : null;
        if (!staff?.isStaff) return notStaff();
        if (started === generation) set({ isStaff: true, staffRole: staff.role, staffId: staff.staffId, checkedAt: Date.now() });
      } catch {
        notStaff();
      }
    })();
    inFlight = check;
    void check.finally(() => {
      if (inFlight === check) inFlight = null;
    });
    return check;
  },

  clearStaff() {
    generation += 1;
    inFlight = null;
    set(INITIAL);
  },

  resetState() {
    generation += 1;
    inFlight = null;
    set(INITIAL);
  },
}));
