// MemberStore belongs to the navigation area; the conversation view fills and reads it.
export * from '@/navigation/member-store';
