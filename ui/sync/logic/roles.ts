// The fixed roles by power level, their colours and the custom colours of a
// space.

export const POWER_LEVEL_OWNER = 100;
export const POWER_LEVEL_ADMIN = 50;
export const POWER_LEVEL_MODERATOR = 25;
export const POWER_LEVEL_MEMBER = 0;

export interface Role {
  name: string;
  /** Badge colours as theme colour classes. */
  colorClass: string;
  fallbackColor: string;
  description: string;
  powerLevel: number;
  order: number;
}

export const roleTable: readonly Role[] = Object.freeze([
  {
    name: 'Owner',
    colorClass: 'text-yellow bg-yellow/20',
    fallbackColor: '#f59e0b',
    description: 'Full control. Can change all settings and assign roles.',
    powerLevel: POWER_LEVEL_OWNER,
    order: 0,
  },
  {
    name: 'Admin',
    colorClass: 'text-red bg-red/20',
    fallbackColor: '#ef4444',
    description: 'Can manage channel, kick/ban, and assign Moderator/Member roles.',
    powerLevel: POWER_LEVEL_ADMIN,
    order: 1,
  },
  {
    name: 'Moderator',
    colorClass: 'text-accent bg-accent/20',
    fallbackColor: '#a78bfa',
    description: 'Can kick and ban members.',
    powerLevel: POWER_LEVEL_MODERATOR,
    order: 2,
  },
  {
    name: 'Member',
    colorClass: 'text-text-muted bg-bg-active',
    fallbackColor: '#6b7280',
    description: 'Can send messages and participate.',
    powerLevel: POWER_LEVEL_MEMBER,
    order: 3,
  },
]);

export const ROLE_COLOR_PALETTE: readonly string[] = Object.freeze([
  '#f59e0b',
  '#ef4444',
  '#a78bfa',
  '#3b82f6',
  '#22c55e',
  '#ec4899',
  '#14b8a6',
  '#f97316',
  '#6366f1',
  '#84cc16',
]);

const DEFAULT_ROLE_COLOR = '#6b7280';

/** The highest role at or below the level; none below 0. */
export function roleForPowerLevel(level: number): Role | null {
  return roleTable.find((r) => r.powerLevel <= level) ?? null;
}

export function allRoles(): readonly Role[] {
  return roleTable;
}

const byName = (name: string) => roleTable.find((r) => r.name.toLowerCase() === name.toLowerCase());

export function powerLevelForRole(name: string): number {
  return byName(name)?.powerLevel ?? 0;
}

/** A space's own colour for exactly that role name (case-sensitive). */
export function customRoleColor(colors: Readonly<Record<string, string>> | null, name: string): string | null {
  return colors && Object.hasOwn(colors, name) ? colors[name] : null;
}

export function roleColor(colors: Readonly<Record<string, string>> | null, name: string): string {
  return customRoleColor(colors, name) ?? byName(name)?.fallbackColor ?? DEFAULT_ROLE_COLOR;
}
