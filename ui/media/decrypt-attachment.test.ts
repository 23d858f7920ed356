import { expect, test } from 'vitest';
import { runDecryptCases } from '../../testing/fixtures/decrypt-cases';

test('every case of the decryption table gives its plaintext or its failure', async () => {
  const results = await runDecryptCases();
  expect(Object.entries(results).filter(([, r]) => r !== 'ok')).toEqual([]);
});
