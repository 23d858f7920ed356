// A space's role colours: kept in memory only, changed at once.
import { useTranslation } from 'react-i18next';
import { allRoles, customRoleColor, ROLE_COLOR_PALETTE, roleColor, useRoomStore } from '@/sync';

const NO_COLORS: Readonly<Record<string, string>> = {};

export function RoleColorsTab({ spaceId }: { spaceId: string }) {
  const { t } = useTranslation();
  const colors = useRoomStore((s) => s.roleColors[spaceId] ?? NO_COLORS);
  const setRoleColor = useRoomStore((s) => s.setRoleColor);
  const removeRoleColor = useRoomStore((s) => s.removeRoleColor);
  const custom = Object.entries(colors);

  return (
    <div className="space-y-3" data-role-colors={spaceId}>
      <p className="text-sm text-text-muted">{t('space.roleManagementDescription')}</p>
      {allRoles().map((role) => {
        const color = roleColor(colors, role.name);
        const customised = customRoleColor(colors, role.name) !== null;
        return (
          <div key={role.name} className="space-y-2 rounded-md bg-bg-secondary p-3" data-role-row={role.name}>
            <div className="flex items-center gap-2">
              <span className="size-6 rounded-full" style={{ backgroundColor: color }} />
              <span className="font-semibold text-text-primary">{role.name}</span>
              <span className="rounded-sm px-1.5 text-xs" style={{ color, backgroundColor: `${color}30` }} data-role-color={color}>
                {color}
              </span>
              <span className="min-w-0 flex-1 truncate text-xs text-text-muted">{role.description}</span>
            </div>
            <div className="flex flex-wrap items-center gap-1.5">
              {ROLE_COLOR_PALETTE.map((c) => (
                <button
                  key={c}
                  type="button"
                  title={c}
                  aria-label={`Set ${role.name} color to ${c}`}
                  onClick={() => setRoleColor(spaceId, role.name, c)}
                  className={`size-5 rounded-full ${c === color ? 'ring-2 ring-accent ring-offset-1' : ''}`}
                  style={{ backgroundColor: c }}
                />
              ))}
              <input
                type="color"
                value={color}
                title={t('space.roleColor')}
                aria-label={`Custom color for ${role.name}`}
                onChange={(e) => setRoleColor(spaceId, role.name, e.target.value)}
                className="size-6"
              />
              {customised && (
                <button
                  type="button"
                  onClick={() => removeRoleColor(spaceId, role.name)}
                  className="text-xs text-text-muted hover:text-text-primary"
                  data-role-reset={role.name}
                >
                  {t('space.resetColor')}
                </button>
              )}
            </div>
          </div>
        );
      })}
      {custom.length > 0 && (
        <div className="rounded-md bg-bg-secondary p-3" data-custom-colors="">
          <h3 className="mb-2 text-xs font-semibold text-text-muted uppercase">{t('space.customColors')}</h3>
          {custom.map(([name, c]) => (
            <div key={name} className="flex items-center gap-2 text-sm text-text-secondary">
              <span className="size-3 rounded-full" style={{ backgroundColor: c }} />
              <span>{name}</span>
              <span className="text-text-muted">{c}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
