// Homeserver field and user-name helpers of the login screen.

export const DEFAULT_HOMESERVER_URL = 'https://matrix.org';

// The large public homeserver whose sign-up is only offered on its own web
// page; registering there opens that page instead.
export const FLAGSHIP_HOST = 'matrix.org';
export const FLAGSHIP_SIGNUP_URL = 'https://app.element.io/#/register';

// The desktop app's HTTP client admits https addresses only; any other
// homeserver address is refused there before a request, with this text.
export const HTTPS_ONLY_TEXT = 'The desktop app connects to homeservers over https only; enter an address that begins with https://.';

export function isHttpsUrl(field: string): boolean {
  try {
    return new URL(field).protocol === 'https:';
  } catch {
    return false;
  }
}

// Host name of the homeserver field: "https://" is put in front when the
// text does not begin with "http"; a text that does not parse as a URL is
// taken whole.
export function homeserverHostName(field: string): string {
  const withScheme = field.startsWith('http') ? field : `https://${field}`;
  try {
    return new URL(withScheme).hostname.toLowerCase();
  } catch {
    return field.toLowerCase();
  }
}

export function isFlagshipHost(hostName: string): boolean {
  return hostName === FLAGSHIP_HOST;
}

// Local part of a Matrix user id: the text between a leading "@" and the
// first ":"; a name without "@" is taken whole.
export function localPartOf(userName: string): string {
  if (!userName.startsWith('@')) return userName;
  const rest = userName.slice(1);
  const colon = rest.indexOf(':');
  return colon === -1 ? rest : rest.slice(0, colon);
}

// Whether a value is a Matrix user id: "@", a local part, ":" and a server name.
export function isMatrixUserId(value: unknown): value is string {
  return typeof value === 'string' && /^@[^:]+:.+$/.test(value);
}

// The registration endpoint of the homeserver field (one trailing "/" removed).
export function registerEndpoint(field: string): string {
  return `${field.endsWith('/') ? field.slice(0, -1) : field}/_matrix/client/v3/register`;
}
