import { describe, expect, test, vi } from 'vitest';
import { withRequest, withoutRequest, type ListedRequest } from './request-list';
import { adaptSasCallbacks, sasEmojiNameKey, verificationOutcome } from './sas';
import { publicKeyOfSeed } from './master-key';

describe('incoming request list', () => {
  const a: ListedRequest = { transactionId: 'tx1' };
  const aAgain: ListedRequest = { transactionId: 'tx1' };
  const plain1: ListedRequest = { transactionId: undefined };
  const plain2: ListedRequest = { transactionId: '' };

  test('the same object or the same transaction id is listed once; others are appended in order', () => {
    let list = withRequest<ListedRequest>([], a);
    list = withRequest(list, a);
    list = withRequest(list, aAgain);
    list = withRequest(list, plain1);
    list = withRequest(list, plain2);
    list = withRequest(list, plain1);
    expect(list).toEqual([a, plain1, plain2]);
    expect(list[0]).toBe(a);
  });

  test('removal by transaction id takes every entry with it; without an id only the object goes', () => {
    expect(withoutRequest([a, plain1, plain2], aAgain)).toEqual([plain1, plain2]);
    const noId = withoutRequest([a, plain1, plain2], plain1);
    expect(noId).toHaveLength(2);
    expect(noId).toContain(plain2);
    expect(noId).not.toContain(plain1);
  });

  test('each action answers a new list', () => {
    const list = [a];
    expect(withRequest(list, a)).not.toBe(list);
    expect(withoutRequest(list, plain1)).not.toBe(list);
  });
});

describe('adaptSasCallbacks', () => {
  test('binds the three functions to the value', async () => {
    const value = {
      sas: { emoji: [['🐶', 'Dog']] },
      calls: [] as string[],
      async confirm() {
        this.calls.push('confirm');
      },
      mismatch() {
        this.calls.push('mismatch');
      },
      cancel() {
        this.calls.push('cancel');
      },
    };
    const adapted = adaptSasCallbacks(value)!;
    expect(adapted.sas).toBe(value.sas);
    const { confirm, mismatch, cancel } = adapted;
    await confirm();
    mismatch();
    cancel();
    expect(value.calls).toEqual(['confirm', 'mismatch', 'cancel']);
  });

  test.each([
    ['nothing', null],
    ['a text', 'sas'],
    ['no sas', { confirm: vi.fn(), mismatch: vi.fn(), cancel: vi.fn() }],
    ['no confirm', { sas: {}, mismatch: vi.fn(), cancel: vi.fn() }],
    ['no mismatch', { sas: {}, confirm: vi.fn(), cancel: vi.fn() }],
    ['a cancel that is no function', { sas: {}, confirm: vi.fn(), mismatch: vi.fn(), cancel: 1 }],
  ])('%s gives none', (_, value) => {
    expect(adaptSasCallbacks(value)).toBeNull();
  });
});

test.each([
  ['Dog', 'sasEmoji.dog'],
  ['Thumbs Up', 'sasEmoji.thumbsUp'],
  ['Light Bulb', 'sasEmoji.lightBulb'],
  ['Pin', 'sasEmoji.pin'],
  ['dog', null],
  ['Kraken', null],
  ['constructor', null],
])('the emoji named %s is named by the key %s', (name, key) => {
  expect(sasEmojiNameKey(name)).toBe(key);
});

test.each([
  ['between own devices, this one verified before: the other device', true, true, true, 'otherDevice'],
  ['between own devices, this one verified only now: this session', true, false, true, 'thisSession'],
  ['between own devices, this one not verified yet: not yet', true, false, false, 'notYet'],
  ['of another user: that user', false, false, true, 'otherUser'],
] as const)('a finished verification %s', (_, selfVerification, verifiedBefore, verifiedNow, want) => {
  expect(verificationOutcome({ selfVerification, verifiedBefore, verifiedNow })).toBe(want);
});

describe('publicKeyOfSeed', () => {
  // RFC 8032, Ed25519 test 1: the seed and its public key, in base64.
  const seed = 'nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A';
  const publicKey = '11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo';

  test.each([
    ['unpadded', seed],
    ['padded', `${seed}=`],
  ])('gives the public key of an %s seed in the unpadded form the server lists', async (_, given) => {
    expect(await publicKeyOfSeed(given)).toBe(publicKey);
  });

  test.each([
    ['too short', 'nWGxne/9WmC6hEr0'],
    ['not base64', '!!!'],
  ])('refuses a seed that is %s', async (_, given) => {
    await expect(publicKeyOfSeed(given)).rejects.toThrow();
  });
});
