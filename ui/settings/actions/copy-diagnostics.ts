// Copying the diagnostics record to the clipboard for a problem report.
import { attempt, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { diagnosticsJson, diagnosticsRecord, type DiagnosticsInputs } from '../logic/diagnostics';
import { getClient } from '@/session';

const failure = { log: 'Copying the diagnostics failed:', text: () => i18n.t('settings.copyFailed') };

/** Copies the record as of now, with whether the client is running. Fails with "Copy failed.". */
export function copyDiagnostics(inputs: Omit<DiagnosticsInputs, 'matrixClientReady'>): Promise<ActionResult<void>> {
  const record = diagnosticsRecord({ ...inputs, matrixClientReady: getClient() !== null }, new Date());
  return attempt(failure, () => navigator.clipboard.writeText(diagnosticsJson(record)));
}
