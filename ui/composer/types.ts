// The shapes the composer works with. A message target is the part of a
// conversation row the composer reads; the conversation's own message type
// fits it.

import type { HostFile } from '@/shell/host/host-file';

/** A message the composer replies to or edits. */
export interface TargetMessage {
  eventId: string;
  roomId: string;
  senderId: string;
  senderName: string;
  body: string;
  formattedBody: string | null;
  isEdited: boolean;
  /** Set when the message is a reply (the conversation's row carries the quoted event). */
  replyToEvent?: unknown;
}

/** The thread a composer in thread mode writes into: its root, and the entry a new reply quotes. */
export interface ThreadTarget {
  rootId: string;
  /** The thread's last entry sent to the server (the root while there is none). */
  lastEventId: string | null;
}

/** What one send carries: plain text, a reply, an edit or a reply in a thread. */
export type SendPayload =
  | { kind: 'text'; body: string }
  | { kind: 'reply'; body: string; replyTo: TargetMessage }
  | { kind: 'edit'; body: string; original: TargetMessage }
  | { kind: 'thread'; body: string; thread: ThreadTarget };

/** A file already uploaded, as the offline queue keeps it. */
export interface QueuedFile {
  url: string;
  mimeType: string;
  size: number;
  name: string;
}

export type QueuedPayload =
  | { kind: 'text'; body: string }
  | { kind: 'reply'; body: string; replyToEventId: string; roomId: string }
  | { kind: 'edit'; body: string; editEventId: string; roomId: string }
  | { kind: 'thread'; body: string; rootId: string; replyToEventId: string; roomId: string }
  | { kind: 'file'; file: QueuedFile; roomId: string; caption?: string };

export interface QueuedMessage {
  id: number;
  /** The account that queued it: only that account's session sends it. */
  userId: string;
  roomId: string;
  payload: QueuedPayload;
  timestamp: number;
}

/** A file waiting in the tray. */
export interface PendingFile {
  /** Stays the same while the file waits, whatever is added or removed around it. */
  id: number;
  /** A file the page holds, or one the host holds open for it (dropped onto the window). */
  file: File | HostFile;
  previewUrl: string | null;
  /** Why its last upload failed, shown on its tile. */
  error?: string;
}
