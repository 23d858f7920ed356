// @vitest-environment jsdom
// The profile tab's failure paths against a stand-in client: what was
// written stays written, what failed shows its reason.
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { useAuthStore } from '@/session';

const client = vi.hoisted(() => ({
  getUser: vi.fn(() => ({ displayName: 'Ann', avatarUrl: 'mxc://s/old' })),
  getHomeserverUrl: () => 'https://hs.example',
  getAccessToken: () => 'token',
  getVersions: async () => ({ versions: ['v1.11'] }),
  mxcUrlToHttp: () => null,
  uploadContent: vi.fn(),
  setDisplayName: vi.fn(),
  setAvatarUrl: vi.fn(),
}));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => client,
}));
vi.mock('@/media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/media')>()),
  uploadMedia: (_client: unknown, data: Blob, opts: unknown) => client.uploadContent(data, opts),
}));

const { ProfileTab } = await import('./profile-tab');

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
  useAuthStore.setState({ userId: '@ann:hs.example' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

const png = () => new File([new Uint8Array([1, 2, 3])], 'a.png', { type: 'image/png' });

async function chooseAvatar(view: ReturnType<typeof render>) {
  const input = view.container.querySelector<HTMLInputElement>('[data-avatar-input]')!;
  await act(async () => void fireEvent.change(input, { target: { files: [png()] } }));
}

test('a failed avatar write after the name was written keeps the name and shows the server text; the next Save writes only the avatar', async () => {
  client.uploadContent.mockResolvedValue({ content_uri: 'mxc://s/new' });
  client.setDisplayName.mockResolvedValue({});
  client.setAvatarUrl.mockRejectedValueOnce(new Error('Server refused the avatar'));
  const view = render(<ProfileTab />);
  fireEvent.change(view.container.querySelector('input[name="displayName"]')!, { target: { value: 'Bea' } });
  await chooseAvatar(view);
  await act(async () => void fireEvent.click(view.container.querySelector('[data-profile-save]')!));
  await view.findByText('Server refused the avatar');
  expect(client.setDisplayName).toHaveBeenCalledWith('Bea');

  client.setAvatarUrl.mockResolvedValueOnce({});
  await act(async () => void fireEvent.click(view.container.querySelector('[data-profile-save]')!));
  await view.findByText('Profile updated!');
  expect(client.setDisplayName).toHaveBeenCalledTimes(1);
  expect(client.setAvatarUrl).toHaveBeenLastCalledWith('mxc://s/new');
  expect(useAuthStore.getState().displayName).toBe('Bea');
});

test('an upload cut off shows the upload error and leaves the avatar as it was', async () => {
  client.uploadContent.mockRejectedValue(new TypeError('network connection was lost'));
  const view = render(<ProfileTab />);
  await chooseAvatar(view);
  await view.findByText('Failed to upload image');
  expect(view.container.querySelector('[data-profile-avatar]')!.getAttribute('data-profile-avatar')).toBe('mxc://s/old');
  expect(view.container.querySelector('[data-profile-save]')).toBeNull();
});

test('removing the avatar writes an empty URL and stores no avatar', async () => {
  client.setAvatarUrl.mockResolvedValue({});
  const view = render(<ProfileTab />);
  fireEvent.click(view.getByText('Remove Avatar'));
  await act(async () => void fireEvent.click(view.container.querySelector('[data-profile-save]')!));
  await view.findByText('Profile updated!');
  expect(client.setAvatarUrl).toHaveBeenCalledWith('');
  expect(client.setDisplayName).not.toHaveBeenCalled();
  expect(useAuthStore.getState().avatarUrl).toBeNull();
});

test('a refused display name shows the server text', async () => {
  client.setDisplayName.mockRejectedValue(Object.assign(new Error('M_TOO_LARGE: displayname too long'), { errcode: 'M_TOO_LARGE' }));
  const view = render(<ProfileTab />);
  fireEvent.change(view.container.querySelector('input[name="displayName"]')!, { target: { value: 'x'.repeat(10_000) } });
  await act(async () => void fireEvent.click(view.container.querySelector('[data-profile-save]')!));
  await waitFor(() => expect(view.container.querySelector('[data-profile-error]')!.textContent).toBe('M_TOO_LARGE: displayname too long'));
});
