export const de = {
  app: {
    name: 'Vexlorin',
  },
  nav: {
    home: 'Startseite',
    settings: 'Einstellungen',
    directMessages: 'Direktnachrichten',
  },
  chat: {
    startThread: 'Thread starten',
  },
  onboarding: {
    welcomeToVexlorin: 'Willkommen bei Vexlorin',
    appearance: 'Erscheinungsbild',
    notifications: 'Benachrichtigungen',
    setupDescription:
      'Vexlorin ist bereit. Dieses kurze Setup hilft dir, die App anzupassen, bevor du mit dem Chatten beginnst.',
    setupList1: 'Wähle dein bevorzugtes Aussehen und Textskalierung.',
    setupList2: 'Aktiviere Benachrichtigungen.',
    setupList3: 'Du kannst alles später in den Einstellungen ändern.',
    theme: 'Design',
    fontSize: 'Schriftgröße',
    fontSmall: 'Klein',
    fontNormal: 'Normal',
    fontLarge: 'Groß',
    enableNotifications: 'Benachrichtigungen aktivieren',
    notificationsEnabled: 'Benachrichtigungen aktiviert.',
    notificationsDisabled: 'Benachrichtigungen sind deaktiviert. Du kannst dies später in den Einstellungen ändern.',
    notificationRequestFailed: 'Benachrichtigungsanfrage auf dieser Plattform fehlgeschlagen.',
    notificationsUnsupported: 'Benachrichtigungen werden auf dieser Plattform nicht unterstützt.',
    skip: 'Überspringen',
    notificationsSkipped: 'Übersprungen.',
    notificationsDescription:
      'Aktiviere Benachrichtigungen, damit du neue Nachrichten sehen kannst, wenn Vexlorin im Hintergrund läuft.',
    back: 'Zurück',
    next: 'Weiter',
    finishSetup: 'Setup abschließen',
  },
  settings: {
    currentStep: 'Schritt {{current}}/{{total}}',
  },
  theme: {
    dark: 'Dunkel',
    light: 'Hell',
    midnight: 'Mitternacht',
  },
  actions: {
    reload: 'Neu laden',
  },
  common: {
    closeWindow: 'Fenster schließen',
    windowControls: 'Fenstersteuerung',
    minimizeWindow: 'Fenster minimieren',
    toggleMaximize: 'Fenster maximieren/wiederherstellen',
  },
  errors: {
    errorOccurred: 'Etwas ist schiefgelaufen',
  },
} as const;
