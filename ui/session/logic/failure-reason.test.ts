import { describe, expect, test } from 'vitest';
import { ConnectionError, HTTPError, MatrixError } from 'matrix-js-sdk';
import { failureReasonKey, IncompleteAnswerError, NotAHomeserverError, serverNotReached } from './failure-reason';
import { NoAnswerError } from './time-limit';

describe('failureReasonKey', () => {
  test.each([
    ['the browser cannot connect', new ConnectionError('fetch failed', new TypeError('Failed to fetch')), 'login.homeserverUnreachable'],
    ['a bare TypeError of fetch', new TypeError('NetworkError when attempting to fetch resource.'), 'login.homeserverUnreachable'],
    [
      'the host refuses an untrusted certificate',
      new ConnectionError('fetch failed', new TypeError('Unacceptable TLS certificate')),
      'login.certificateUntrusted',
    ],
    ['Chromium refuses a certificate', new TypeError('net::ERR_CERT_AUTHORITY_INVALID'), 'login.certificateUntrusted'],
    ['a web page where JSON was due', new SyntaxError('Unexpected token \'<\', "<!doctype "... is not valid JSON'), 'login.notMatrixHomeserver'],
    ['a page with an error status', new HTTPError('Server returned 404 error', 404), 'login.notMatrixHomeserver'],
    ['the versions check', new NotAHomeserverError('no versions'), 'login.notMatrixHomeserver'],
    ['no answer within the time limit', new NoAnswerError(5_000), 'login.homeserverNoAnswer'],
    ['a login answer without a user id', new IncompleteAnswerError('no user id'), 'login.incompleteAnswer'],
    ['a gateway error page', new HTTPError('Server returned 502 error', 502), 'login.serverError'],
    ['a Matrix error of the server', new MatrixError({ errcode: 'M_UNKNOWN', error: 'Internal error' }, 500), 'login.serverError'],
  ])('%s → %s', (_name, err, key) => {
    expect(failureReasonKey(err)).toBe(key);
  });

  test.each([
    ['a wrong password', new MatrixError({ errcode: 'M_FORBIDDEN', error: 'Invalid username or password' }, 403)],
    ['a fixed text of the program', new Error('This homeserver requires a registration token.')],
    ['the https-only refusal', new Error('The desktop app connects to homeservers over https only; enter an address that begins with https://.')],
    ['no error object', 'boom'],
    ['nothing', null],
  ])('%s is the server’s or the program’s own message (null)', (_name, err) => {
    expect(failureReasonKey(err)).toBeNull();
  });
});

// The one rule for "the server was not reached", which the sign-in pages and
// the encryption's retries share: the same answer for one error everywhere.
describe('serverNotReached', () => {
  const answer = (status: number, errcode?: string) =>
    errcode ? new MatrixError({ errcode, error: 'refused' }, status) : new HTTPError(`Server returned ${status} error`, status);
  test.each([
    ['a connection that failed', new ConnectionError('fetch failed: Failed to fetch'), true, 'login.homeserverUnreachable'],
    ["the browser's fetch failure", new TypeError('Failed to fetch'), true, 'login.homeserverUnreachable'],
    ['a request that timed out', new DOMException('timed out', 'TimeoutError'), true, 'login.homeserverUnreachable'],
    ['an aborted request', new DOMException('aborted', 'AbortError'), true, 'login.homeserverUnreachable'],
    ['a failure named only by its text', new Error('connect ECONNREFUSED: connection refused'), true, 'login.homeserverUnreachable'],
    [
      'an untrusted certificate',
      new ConnectionError('fetch failed', new TypeError('Unacceptable TLS certificate')),
      true,
      'login.certificateUntrusted',
    ],
    ['no answer within the time limit', new NoAnswerError(5_000), true, 'login.homeserverNoAnswer'],
    ['an answer of the server', answer(401, 'M_FORBIDDEN'), false, null],
    ['a server error', answer(500, 'M_UNKNOWN'), false, 'login.serverError'],
    ['a transport name on an answer', Object.assign(new TypeError('Failed to fetch'), { httpStatus: 502 }), false, 'login.serverError'],
    ['a failure of the engine', new Error('the keys do not match'), false, null],
    ['no error object', 'failed', false, null],
  ])('%s: %s', (_name, err, notReached, key) => {
    expect(serverNotReached(err)).toBe(notReached);
    expect(failureReasonKey(err)).toBe(key);
  });
});
