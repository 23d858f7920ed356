// The shapes the modal host and the administration dialogs share.
import type { ComponentType } from 'react';

/** A dialog as the modal host draws it: no inputs, it reads its subject from the stores. */
export type ModalDialog = ComponentType<Record<string, never>>;

/** Fetches a dialog's module on first use and answers its view. */
export type ModalLoader = () => Promise<ModalDialog>;
