// The `/sfu/get` exchange of a Matrix OpenID token for a LiveKit server URL
// and access token: the request body and the reading of the answer.

export interface OpenIdToken {
  access_token: string;
  token_type?: string;
  matrix_server_name: string;
  expires_in: number;
}

export interface LiveKitToken {
  url: string;
  jwt: string;
}

export function sfuGetUrl(serviceUrl: string): string {
  return `${serviceUrl.replace(/\/+$/, '')}/sfu/get`;
}

export function tokenRequestBody(roomId: string, token: OpenIdToken, deviceId: string | null): string {
  return JSON.stringify({
    room: roomId,
    openid_token: {
      access_token: token.access_token,
      token_type: token.token_type || 'Bearer',
      matrix_server_name: token.matrix_server_name,
      expires_in: token.expires_in,
    },
    device_id: deviceId || 'unknown',
  });
}

/** Longest part of a refusing service's body that an error text carries. */
export const MAX_ERROR_BODY = 1000;

/**
 * Reads the service's answer; throws with the user-facing failure text. No
 * access token ever reaches that text: a `jwt` is shown as "…".
 */
export function readTokenAnswer(status: number, bodyText: string): LiveKitToken {
  if (status < 200 || status > 299) {
    throw new Error(`LiveKit JWT request failed (${status}): ${bodyText.slice(0, MAX_ERROR_BODY)}`);
  }
  let body: unknown;
  try {
    body = JSON.parse(bodyText);
  } catch {
    throw new Error('LiveKit JWT response was not valid JSON');
  }
  const b = (typeof body === 'object' && body !== null ? body : {}) as Record<string, unknown>;
  if (typeof b.url !== 'string' || !b.url || typeof b.jwt !== 'string' || !b.jwt) {
    const shown = JSON.stringify(body, (key, value: unknown) => (key === 'jwt' && value !== undefined ? '…' : value)) ?? String(body);
    throw new Error(`LiveKit JWT response invalid: ${shown.slice(0, 200)}`);
  }
  return { url: b.url, jwt: b.jwt };
}
