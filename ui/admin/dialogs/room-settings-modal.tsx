// The settings dialog of the selected room.
export function RoomSettingsModal() {
  return null;
}
