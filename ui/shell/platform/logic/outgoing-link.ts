// Which links may leave the program for another one: both builds ask this
// before a link goes out (the desktop host's URL opener, which checks the
// same rules again itself, or a new browser window). Web links with a host,
// phone links and mail links that only write a message; nothing else.

/** The fields a mail link may set: recipients, subject, text and the message it answers. */
const MAIL_FIELDS = new Set(['to', 'cc', 'bcc', 'subject', 'body', 'in-reply-to']);
/** Fields whose value is free text, where a line break or a tab belongs to the message. */
const FREE_TEXT_FIELDS = new Set(['subject', 'body']);

/** Lower case of the ASCII letters only, as the host compares names. */
function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

/** Percent-decodes byte by byte (each byte a character); malformed escapes stay as they are. */
function percentDecoded(text: string): string {
  return text.replace(/%([0-9A-Fa-f]{2})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
}

function fieldName(raw: string): string {
  return asciiLower(percentDecoded(raw).replace(/^[ \t]+|[ \t]+$/g, ''));
}

function isControl(code: number): boolean {
  return code < 0x20 || code === 0x7f;
}

function hasControl(text: string, allowLineBreaks = false): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (isControl(code) && !(allowLineBreaks && (code === 0x09 || code === 0x0a || code === 0x0d))) return true;
  }
  return false;
}

/** Every piece of `text` after one of `separators` that reads "name=value" names an allowed field; the text before the first separator is not a field. */
function laterFieldsAllowed(text: string, separators: RegExp): boolean {
  const pieces = text.split(separators).slice(1);
  return pieces.every((piece) => {
    const equals = piece.indexOf('=');
    return equals < 0 || MAIL_FIELDS.has(fieldName(piece.slice(0, equals)));
  });
}

/**
 * Addresses and message ids: no control character, and no field that a mail
 * program decoding the text (once or more often) before it splits it would
 * find behind a "?", "&" or ";" there.
 */
function addressTextAllowed(raw: string): boolean {
  let text = raw;
  for (let round = 0; round < 4; round++) {
    const decoded = percentDecoded(text);
    if (round > 0 && decoded === text) break;
    text = decoded;
    if (hasControl(text) || !laterFieldsAllowed(text, /[?&;]/)) return false;
  }
  return true;
}

/**
 * Whether a "mailto:" link must not reach the mail program. Its query is read
 * as written (RFC 6068): fields split at "&", each name and value
 * percent-decoded on its own. Refused: a field other than to, cc, bcc,
 * subject, body and in-reply-to (in any case or encoding: some mail programs
 * attach the local file an "attach" field names), also one starting at a ";"
 * or a further "?" inside a value; a control character or NUL, encoded or not,
 * except encoded line breaks and tabs in the subject and the text; and in the
 * recipients a field that only appears once they are decoded. Other links are
 * never refused here.
 */
export function mailtoRefused(url: string): boolean {
  if (!/^mailto:/i.test(url)) return false;
  if (hasControl(url)) return true;
  const queryAt = url.indexOf('?');
  if (!addressTextAllowed(url.slice(7, queryAt < 0 ? undefined : queryAt))) return true;
  if (queryAt < 0) return false;
  for (const field of url.slice(queryAt + 1).split('&')) {
    if (!field) continue;
    const equals = field.indexOf('=');
    const name = equals < 0 ? field : field.slice(0, equals);
    const value = equals < 0 ? '' : field.slice(equals + 1);
    if (!MAIL_FIELDS.has(fieldName(name))) return true;
    // Some mail programs also start a field at a ";" or a further "?".
    if (!laterFieldsAllowed(value, /[?;]/)) return true;
    if (FREE_TEXT_FIELDS.has(fieldName(name))) {
      if (hasControl(percentDecoded(value), true)) return true;
    } else if (!addressTextAllowed(value)) {
      return true;
    }
  }
  return false;
}

/** Web links with a host, mail and phone links, written without blanks or control characters. */
function schemeAllowed(url: string): boolean {
  if (!url || /[\0 \t\r\n]/.test(url)) return false;
  if (/^(?:mailto|tel):/i.test(url)) return true;
  if (!/^https?:\/\//i.test(url)) return false;
  try {
    return new URL(url).hostname !== '';
  } catch {
    return false;
  }
}

/** Whether `url` may be handed to another program: the same rules as the desktop host's URL opener. */
export function linkMayLeave(url: string): boolean {
  return schemeAllowed(url) && !mailtoRefused(url);
}
