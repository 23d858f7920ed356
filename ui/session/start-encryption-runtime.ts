// A start-up entry of its own: the page loads it as an asynchronous module
// ahead of the main module, so the encryption module's download and
// compilation begin while the main module's graph is still being fetched
// and evaluated. Start-up awaits the same load before its body runs.
import { initMatrixRuntime } from './encryption-runtime';

void initMatrixRuntime();
