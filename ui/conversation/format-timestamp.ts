// `formatMessageTimestamp`: message times in the interface language, or the
// user agent's when none is set.
import { i18n } from '@/shell/i18n/localisation';
import { formatTimestamp } from './logic/timestamp';

export function formatMessageTimestamp(ms: number): string {
  const locale = i18n.language || (typeof navigator !== 'undefined' ? navigator.language : undefined);
  return formatTimestamp(ms, locale);
}
