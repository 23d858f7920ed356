// Types derived from the German table, which every other table must match.
import type { de } from './de';

type Widen<T> = T extends string ? string : { readonly [K in keyof T]: Widen<T[K]> };

type Leaves<T, Prefix extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : Leaves<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

/** Shape of a text table: the German sections and keys, any text. */
export type TextTable = Widen<typeof de>;

/** Every dotted lookup key, e.g. "app.name" or "members.roles.admin". */
export type TextKey = Leaves<typeof de>;

/** The languages that have a table. */
export type Language = 'de' | 'en';
