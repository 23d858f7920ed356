// The encryption module of the Matrix client library (about 8 MB of
// WebAssembly): fetched and compiled once per page. The main module starts it
// before its other imports are evaluated, so that the download and the
// compilation run while the rest of the page sets itself up; start-up then
// awaits the same promise with the other runtimes.
import { initAsync } from '@matrix-org/matrix-sdk-crypto-wasm';

let loading: Promise<void> | null = null;

/** Starts loading the encryption module once per page; every call returns the same promise. */
export function initMatrixRuntime(): Promise<void> {
  if (!loading) {
    loading = initAsync();
    // A failure belongs to whoever awaits the promise (start-up does); a start
    // that nobody awaits yet must not report it as unhandled.
    loading.catch(() => {});
  }
  return loading;
}
