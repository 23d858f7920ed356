// The rules of the list of verification requests that other devices or
// users sent: one entry per request, a request counted as the same when it
// is the same object or carries the same non-empty transaction id.

export interface ListedRequest {
  readonly transactionId?: string;
}

function sameRequest(a: ListedRequest, b: ListedRequest): boolean {
  return a === b || (!!b.transactionId && a.transactionId === b.transactionId);
}

/** The list with `request` appended, unless it already holds it; a new list either way. */
export function withRequest<R extends ListedRequest>(list: readonly R[], request: R): R[] {
  if (list.some((r) => sameRequest(r, request))) return [...list];
  return [...list, request];
}

/** The list without `request` (the same object, or any entry with its non-empty transaction id). */
export function withoutRequest<R extends ListedRequest>(list: readonly R[], request: R): R[] {
  return list.filter((r) => !sameRequest(r, request));
}
