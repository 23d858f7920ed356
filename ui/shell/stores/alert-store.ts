// The alerts waiting for the user: short texts that need an OK (a file too
// large to send, files a drop left out). The page never uses the web
// engine's own script dialog, which the desktop program would title with the
// page's address; the alert dialog shows them one at a time, oldest first,
// and one raised while another shows waits its turn.
import { create } from 'zustand';

export interface Alert {
  id: number;
  text: string;
}

interface AlertState {
  alerts: readonly Alert[];
  /** Queues the text behind the alerts already waiting. */
  showAlert(text: string): void;
  /** The user has read the alert: the next one shows. */
  dismiss(id: number): void;
  /** Drops every waiting alert: at sign-out, as they speak of the signed-out user's files. */
  empty(): void;
}

let nextId = 1;

export const useAlertStore = create<AlertState>()((set, get) => ({
  alerts: [],
  showAlert: (text) => set({ alerts: [...get().alerts, { id: nextId++, text }] }),
  dismiss: (id) => {
    if (get().alerts.some((a) => a.id === id)) set({ alerts: get().alerts.filter((a) => a.id !== id) });
  },
  empty: () => set({ alerts: [] }),
}));

/** Shows the text in the program's alert dialog; callable outside React. */
export function showAlert(text: string): void {
  useAlertStore.getState().showAlert(text);
}
