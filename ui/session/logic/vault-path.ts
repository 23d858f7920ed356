// Where the credential vault lives: the data directory with every trailing
// separator ("/" or "\", any number) removed, then "/vault.hold".

export const VAULT_FILE_NAME = 'vault.hold';

export function vaultPathFor(dataDir: string): string {
  return `${dataDir.replace(/[/\\]+$/, '')}/${VAULT_FILE_NAME}`;
}

// A re-keyed vault is written here first and moved into place only after it
// has been read back.
export function rekeyPathFor(vaultPath: string): string {
  return `${vaultPath}.rekey`;
}
