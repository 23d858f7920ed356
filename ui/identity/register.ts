// Plugs identity verification into the page: its two stores into start-up and
// sign-out, the staff status into the user panel's admin link, and the
// verification tab into the settings page. Imported by the main module
// before start-up runs.
import { registerSessionStore } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { provideStaffLink, type StaffStatus } from '@/navigation';
import { provideVerificationTab } from '@/settings';
import { useMemo } from 'react';
import { useIdentityVerificationStore } from './identity-verification-store';
import { useStaffStore } from './staff-store';
import { VerificationTab } from './views/verification-tab';

registerStore('IdentityVerificationStore', { create: () => void useIdentityVerificationStore.getState() });
registerStore('StaffStore', { create: () => void useStaffStore.getState() });
registerSessionStore('IdentityVerificationStore', () => useIdentityVerificationStore.getState().resetState());
registerSessionStore('StaffStore', () => useStaffStore.getState().resetState());

provideStaffLink({
  useStaffStatus(): StaffStatus {
    const isStaff = useStaffStore((s) => s.isStaff === true);
    const staffRole = useStaffStore((s) => s.staffRole);
    return useMemo(() => ({ isStaff, staffRole }), [isStaff, staffRole]);
  },
  checkStaffStatus: () => void useStaffStore.getState().checkStaffStatus(),
});

provideVerificationTab(VerificationTab);
