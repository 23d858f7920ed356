// The program's own alert: the oldest waiting alert (alert-store) in the
// dialog frame, titled with the program's name, with one OK button. OK,
// Escape, the close button and a press beside the panel each dismiss it, and
// the next waiting one shows; after the last the focus goes back to where it
// was, as after the engine's own dialog.
import { useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { useAlertStore, type Alert } from '../stores/alert-store';
import { Modal } from './modal';

export function AlertDialog() {
  const alert = useAlertStore((s) => s.alerts[0] ?? null);
  return alert ? <AlertFrame key={alert.id} alert={alert} /> : null;
}

function AlertFrame({ alert }: { alert: Alert }) {
  const { t } = useTranslation();
  const ok = useRef<HTMLButtonElement>(null);
  const dismiss = () => useAlertStore.getState().dismiss(alert.id);

  // OK takes the focus, so Enter reads the alert away; the element that had
  // the focus gets it back unless the user has put it elsewhere meanwhile.
  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const button = ok.current;
    button?.focus();
    return () => {
      const active = document.activeElement;
      const dialog = button?.closest('[role="dialog"]');
      const leftHere = !active || active === document.body || Boolean(dialog?.contains(active));
      if (before?.isConnected && leftHere) before.focus();
    };
  }, []);

  return (
    <Modal title={t('app.name')} onClose={dismiss}>
      <p className="whitespace-pre-line break-words text-sm text-text-primary" dir="auto" data-alert-text="">
        {alert.text}
      </p>
      <div className="mt-4 flex justify-end">
        <button ref={ok} type="button" onClick={dismiss} className="rounded-sm bg-accent px-4 py-2 text-sm font-medium text-white" data-alert-ok="">
          {t('actions.ok')}
        </button>
      </div>
    </Modal>
  );
}
