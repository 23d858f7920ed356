// Text written into a thread's input and not yet sent, kept while the panel is
// closed or another thread is open, for this session only (never stored).

const drafts = new Map<string, string>();

const key = (roomId: string, rootId: string) => `${roomId}\n${rootId}`;

export function threadDraft(roomId: string, rootId: string): string {
  return drafts.get(key(roomId, rootId)) ?? '';
}

export function setThreadDraft(roomId: string, rootId: string, text: string): void {
  if (text) drafts.set(key(roomId, rootId), text);
  else drafts.delete(key(roomId, rootId));
}

export function forgetThreadDrafts(): void {
  drafts.clear();
}
