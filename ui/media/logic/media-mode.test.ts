import { expect, test } from 'vitest';
import { endpointUnknown, servesAuthenticatedMedia } from './media-mode';

test.each([
  ['v1.11 listed', { versions: ['r0.6.1', 'v1.1', 'v1.11'] }, true],
  ['a later version', { versions: ['v1.12'] }, true],
  ['v2.0', { versions: ['v2.0'] }, true],
  ['up to v1.10', { versions: ['v1.1', 'v1.9', 'v1.10'] }, false],
  ['the stable flag without v1.11', { versions: ['v1.10'], unstable_features: { 'org.matrix.msc3916.stable': true } }, true],
  ['the flag false', { versions: ['v1.10'], unstable_features: { 'org.matrix.msc3916.stable': false } }, false],
  ['the flag as text', { versions: ['v1.10'], unstable_features: { 'org.matrix.msc3916.stable': 'true' } }, false],
  ['versions not a list', { versions: 'v1.11' }, false],
  ['odd entries', { versions: [11, null, 'v1.11x', 'V1.11', 'v1.11.0'] }, false],
  ['null', null, false],
  ['text', 'v1.11', false],
])('%s: %s', (_name, answer, want) => {
  expect(servesAuthenticatedMedia(answer)).toBe(want);
});

test.each([
  [404, 'M_UNRECOGNIZED', true],
  [400, 'M_UNKNOWN', true],
  [405, undefined, true],
  [404, undefined, true],
  [404, 'M_NOT_FOUND', false],
  [401, 'M_MISSING_TOKEN', false],
  [403, 'M_FORBIDDEN', false],
  [500, 'M_UNKNOWN', false],
  [429, 'M_LIMIT_EXCEEDED', false],
])('status %s with %s: endpoint unknown %s', (status, errcode, want) => {
  expect(endpointUnknown(status, errcode)).toBe(want);
});
