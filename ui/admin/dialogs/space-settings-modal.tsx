// The settings dialog of the selected space.
export function SpaceSettingsModal() {
  return null;
}
