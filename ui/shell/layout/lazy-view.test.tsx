// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { startLocalisation } from '../i18n/start-localisation';
import { lazyView, type LoadFailureProps } from './lazy-view';
import { PanelErrorBoundary } from './panel-error-boundary';

// The interface language here is German.
// Generous waits: a loaded machine may take a while.
const SLOW = { timeout: 10_000 };
const NOT_LOADED = 'Dieser Teil von Vexlorin konnte nicht geladen werden. Prüfe deine Verbindung und öffne ihn erneut.';

function Shown({ name }: { name: string }) {
  return <p>shown {name}</p>;
}

function Boom(): never {
  throw new Error('kaputt');
}

// A fetch of a view's code that fails the first `failures` times.
function flakyLoad(failures: number) {
  let calls = 0;
  const load = vi.fn(async () => {
    calls++;
    if (calls <= failures) throw new TypeError('Failed to fetch dynamically imported module: /assets/view.js');
    return Shown;
  });
  return load;
}

beforeAll(() => {
  startLocalisation(false);
});
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('lazyView', () => {
  test('a failed fetch says so in place, leaves its neighbours and the panel boundary alone, and the next showing fetches again', async () => {
    const load = flakyLoad(1);
    const View = lazyView(load);
    const { rerender } = render(
      <PanelErrorBoundary name="Modals">
        <View name="a" />
        <p>neighbour</p>
      </PanelErrorBoundary>,
    );
    expect((await screen.findByRole('alert', {}, SLOW)).textContent).toBe(NOT_LOADED);
    expect(screen.getByText('neighbour')).toBeTruthy();

    // Closed and opened again.
    rerender(
      <PanelErrorBoundary name="Modals">
        <p>neighbour</p>
      </PanelErrorBoundary>,
    );
    rerender(
      <PanelErrorBoundary name="Modals">
        <View name="b" />
        <p>neighbour</p>
      </PanelErrorBoundary>,
    );
    expect(await screen.findByText('shown b', {}, SLOW)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(load).toHaveBeenCalledTimes(2);

    // Loaded once, it is kept: a later showing fetches nothing.
    rerender(<View name="c" />);
    expect(await screen.findByText('shown c', {}, SLOW)).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });

  test('the failure view gets the view props and can fetch again in place', async () => {
    const load = flakyLoad(2);
    function Failure({ name, retry }: { name: string } & LoadFailureProps) {
      return (
        <button type="button" onClick={retry}>
          again {name}
        </button>
      );
    }
    const View = lazyView(load, Failure);
    render(<View name="x" />);
    fireEvent.click(await screen.findByText('again x', {}, SLOW));
    fireEvent.click(await screen.findByText('again x', {}, SLOW));
    expect(await screen.findByText('shown x', {}, SLOW)).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(3);
  });

  test('a render error of the loaded view is not a failed fetch: it reaches the panel boundary', async () => {
    const View = lazyView(async () => Boom);
    render(
      <PanelErrorBoundary name="Modals">
        <View />
      </PanelErrorBoundary>,
    );
    expect(await screen.findByText('Modals failed to load', {}, SLOW)).toBeTruthy();
    expect(screen.getByText('kaputt')).toBeTruthy();
  });
});
