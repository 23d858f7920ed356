// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, expect, test } from 'vitest';
import { useSettingsStore } from '../stores/settings-store';
import { startLocalisation } from '../i18n/start-localisation';
import { showAlert, useAlertStore } from '../stores/alert-store';
import { AlertDialog } from './alert-dialog';

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});
afterEach(() => {
  cleanup();
  useAlertStore.setState({ alerts: [] });
});

const shown = () => document.querySelector('[data-alert-text]')?.textContent ?? null;

test.each([
  ['OK', () => fireEvent.click(screen.getByRole('button', { name: 'OK' }))],
  ['Escape', () => fireEvent.keyDown(document.activeElement ?? document, { key: 'Escape', bubbles: true })],
  ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close modal' }))],
])('alerts raised one after another show one at a time, each until %s, under the program name; the focus goes back after the last', (_how, close) => {
  render(
    <>
      <input aria-label="message" />
      <AlertDialog />
    </>,
  );
  const input = screen.getByRole('textbox', { name: 'message' });
  input.focus();
  expect(shown()).toBeNull();
  act(() => {
    showAlert('First: too large');
    showAlert('Second line one\nline two');
  });
  expect(screen.getByRole('dialog', { name: 'Vexlorin' })).toBeTruthy();
  expect(shown()).toBe('First: too large');
  expect(document.activeElement).toBe(screen.getByRole('button', { name: 'OK' }));
  act(() => void close());
  expect(shown()).toBe('Second line one\nline two');
  act(() => showAlert('Third'));
  act(() => void close());
  expect(shown()).toBe('Third');
  act(() => void close());
  expect(shown()).toBeNull();
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(document.activeElement).toBe(input);
});
