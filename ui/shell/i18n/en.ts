export const en = {
  app: {
    name: 'Vexlorin',
  },
  nav: {
    home: 'Home',
    settings: 'Settings',
    directMessages: 'Direct Messages',
  },
  chat: {
    startThread: 'Start Thread',
  },
  onboarding: {
    welcomeToVexlorin: 'Welcome to Vexlorin',
    appearance: 'Appearance',
    notifications: 'Notifications',
    setupDescription: 'Vexlorin is ready. This quick setup helps you tune the app before you start chatting.',
    setupList1: 'Set your preferred look and text scale.',
    setupList2: 'Enable notifications.',
    setupList3: 'You can change everything later in Settings.',
    theme: 'Theme',
    fontSize: 'Font Size',
    fontSmall: 'Small',
    fontNormal: 'Normal',
    fontLarge: 'Large',
    enableNotifications: 'Enable Notifications',
    notificationsEnabled: 'Notifications enabled.',
    notificationsDisabled: 'Notifications are disabled. You can change this later in Settings.',
    notificationRequestFailed: 'Notification permission request failed on this platform.',
    notificationsUnsupported: "Notifications aren't supported on this platform.",
    skip: 'Skip',
    notificationsSkipped: 'Notifications skipped.',
    notificationsDescription:
      'Enable notifications so you can see new messages when Vexlorin is in the background.',
    back: 'Back',
    next: 'Next',
    finishSetup: 'Finish Setup',
  },
  settings: {
    currentStep: 'Step {{current}}/{{total}}',
  },
  theme: {
    dark: 'Dark',
    light: 'Light',
    midnight: 'Midnight',
  },
  actions: {
    reload: 'Reload',
  },
  common: {
    closeWindow: 'Close window',
    windowControls: 'Window controls',
    minimizeWindow: 'Minimize window',
    toggleMaximize: 'Maximize/restore window',
  },
  errors: {
    errorOccurred: 'Something went wrong',
  },
} as const;
