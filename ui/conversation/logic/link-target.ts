// Whether a link's visible text claims an address other than where the link
// leads. Message links come from other users: a link that reads
// "https://good.example/" but leads to evil.example, or whose target hides
// a host behind "user@" userinfo, is opened only after the user has seen
// the real target.

/** Longest stretch of a link's text that is looked at; a host stands at its start. */
const TEXT_LIMIT = 2048;

/** Characters that do not show but could split or disguise an address in the text. */
const INVISIBLE = /[\u00AD\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u206F\uFEFF]/g;

const MATRIX_ID = /^[@#!+$][^\s:/]+:([^\s/]+)$/;
const SCHEME_URL = /^[a-z][a-z0-9+.-]*:\/\/\S+$/i;
const EMAIL = /^(?:mailto:)?[^\s@/:]+@([^\s@/:]+\.[^\s@/:]+)$/i;
/** Something with a dot and a top-level label, and optionally a port and path: "good.example", "www.good.example/x". */
const DOMAIN_LIKE = /^[^\s/@:.]+(?:\.[^\s/@:.]+)*\.(?:[\p{L}]{2,}|xn--[a-z0-9-]+)\.?(?::\d+)?(?:[/?#]\S*)?$/iu;

/** The host an address names, as the URL parser writes it (lower case, IDN in punycode), without a trailing dot or "www.". */
function hostOf(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  return comparable(url.hostname);
}

function comparable(host: string): string | null {
  const h = host
    .toLowerCase()
    .replace(/\.$/, '')
    .replace(/^www\./, '');
  return h || null;
}

/** The host the visible text claims, or null when the text does not read as an address. */
function claimedHost(text: string): { host: string | null; matrixId?: string } | null {
  const m = MATRIX_ID.exec(text);
  if (m) return { host: hostOf(`https://${m[1]}/`), matrixId: text };
  const mail = EMAIL.exec(text);
  if (mail) return { host: hostOf(`https://${mail[1]}/`) };
  if (SCHEME_URL.test(text)) return { host: hostOf(text) };
  if (DOMAIN_LIKE.test(text)) return { host: hostOf(`https://${text}`) };
  return null;
}

/** Whether `url` is a matrix.to or matrix: link to exactly the Matrix id `id`. */
function linksToMatrixId(url: URL, id: string): boolean {
  if (url.protocol === 'https:' && url.hostname.toLowerCase() === 'matrix.to' && !url.username && !url.password) {
    let fragment: string;
    try {
      fragment = decodeURIComponent(url.hash);
    } catch {
      return false;
    }
    const first = fragment.replace(/^#\/?/, '').split(/[/?]/)[0];
    return first === id;
  }
  if (url.protocol === 'matrix:') {
    const sigil: Record<string, string> = { u: '@', r: '#', roomid: '!' };
    const [kind, rest] = url.pathname.split('/');
    let name: string;
    try {
      name = decodeURIComponent(rest ?? '');
    } catch {
      return false;
    }
    return !!sigil[kind] && sigil[kind] + name === id;
  }
  return false;
}

/**
 * Whether a link shown as `text` and leading to `href` should be confirmed
 * before it opens: the target carries userinfo ("user@host", which makes
 * its start read like another host), or the text reads as an address (a
 * URL, a domain, an e-mail address or a Matrix id) that names another host
 * than the target's, or a Matrix id the target does not point at.
 * Plain words never ask: the status line shows where they lead.
 */
export function linkTextMisleads(text: string, href: string): boolean {
  let target: URL;
  try {
    target = new URL(href.trim());
  } catch {
    // Nothing opens an address that does not parse.
    return false;
  }
  if (target.username || target.password) return true;

  const shown = text.slice(0, TEXT_LIMIT).replace(INVISIBLE, '').trim();
  if (!shown) return false;
  const claim = claimedHost(shown);
  if (!claim) return false;
  if (claim.matrixId !== undefined) return !linksToMatrixId(target, claim.matrixId);
  const targetHost = target.protocol === 'mailto:' ? hostOf(`https://${target.pathname.split('@').pop() ?? ''}/`) : comparable(target.hostname);
  // Text that reads as an address but does not parse claims nothing we can check; ask.
  if (!claim.host || !targetHost) return true;
  return claim.host !== targetHost;
}

/** How a link's target is shown to the user: as the URL parser writes it (punycode hosts, userinfo kept), else as given. */
export function shownTarget(href: string): string {
  const trimmed = href.trim().slice(0, TEXT_LIMIT);
  try {
    return new URL(trimmed).href;
  } catch {
    return trimmed;
  }
}
