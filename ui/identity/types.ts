// What the identity-verification service tells about the signed-in user.

export interface PendingVerificationRequest {
  id: string;
  /** ISO 8601 date-time text. */
  submittedAt: string;
  /** Shown to the user. */
  pin: string;
  /** ISO 8601 date-time text; may be unreadable when the service sent garbage. */
  pinExpiresAt: string;
}

export interface VerificationStatus {
  isVerified: boolean;
  /** Always an https address, or null. */
  logoUrl: string | null;
  pendingRequest: PendingVerificationRequest | null;
}

export type SubmitResult = { success: true } | { success: false; error: string };

export interface StaffAnswer {
  isStaff: boolean;
  role: string | null;
  staffId: string | null;
}
