// A "data:" address as the bytes it holds (RFC 2397), or null.

const DATA_URL = /^data:([^,]*?)(;base64)?,(.*)$/is;

export function decodeDataUrl(url: string): Blob | null {
  const m = DATA_URL.exec(url);
  if (!m) return null;
  const type = m[1].split(';')[0] || 'text/plain';
  try {
    if (m[2]) {
      const binary = atob(decodeURIComponent(m[3]).replace(/\s+/g, ''));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return new Blob([bytes], { type });
    }
    return new Blob([decodeURIComponent(m[3])], { type });
  } catch {
    return null;
  }
}
