// CategoryStore: the custom sections of each space and the order of all its
// sections, shared through the space's `org.vexlorin.space.categories` event.
// Saves are optimistic; a failed save is rolled back without undoing a later
// save of the same space.

import { create } from 'zustand';
import type { Category } from './types';
import { getClient } from '@/session';
import { sendStateEvent } from './event-helpers';
import { parseCategories, parseSectionOrder } from './logic/state-content';

export const CATEGORIES_EVENT_TYPE = 'org.vexlorin.space.categories';

const NO_CATEGORIES: Category[] = [];
const NO_ORDER: string[] = [];

export interface CategoryStoreState {
  categoriesBySpace: Record<string, Category[]>;
  sectionOrderBySpace: Record<string, string[]>;

  getCategories(spaceId: string): Category[];
  getSectionOrder(spaceId: string): string[];
  /** Replaces one space's categories; the value is validated and anything malformed dropped. */
  setCategories(spaceId: string, categories: unknown): void;
  /** Replaces one space's section order; the value is validated and anything malformed dropped. */
  setSectionOrder(spaceId: string, order: unknown): void;
  /** Applies many spaces' sections at once (one notification per sync pass). */
  applySpaceSections(entries: Iterable<{ spaceId: string; categories: Category[] | null; sectionOrder: string[] | null }>): void;
  saveCategories(spaceId: string, categories: Category[], sectionOrder?: string[]): Promise<void>;
  saveSectionOrder(spaceId: string, order: string[]): Promise<void>;
  resetState(): void;
}

// Rollback bookkeeping, per space and field. While saves of a field are
// outstanding, `confirmed` is the value last known to be on the homeserver
// (undefined: the space had no entry) and `pending` the outstanding saves in
// the order they were made. A failed save falls back to the latest save still
// outstanding, else to the confirmed value; a successful save becomes the
// confirmed value and ends every earlier save's claim.
type Field = 'categoriesBySpace' | 'sectionOrderBySpace';
interface SaveTicket<T> {
  value: T;
}
interface Ledger<T> {
  confirmed: T | undefined;
  pending: SaveTicket<T>[];
}
const ledgers: Record<Field, Map<string, Ledger<unknown>>> = {
  categoriesBySpace: new Map(),
  sectionOrderBySpace: new Map(),
};

function sameJson(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

export const useCategoryStore = create<CategoryStoreState>()((set, get) => {
  function writeField<T>(field: Field, spaceId: string, value: T | undefined): void {
    const map = get()[field] as Record<string, T>;
    if (value === undefined) {
      if (!(spaceId in map)) return;
      const copy = { ...map };
      delete copy[spaceId];
      set({ [field]: copy } as Partial<CategoryStoreState>);
    } else {
      set({ [field]: { ...map, [spaceId]: value } } as Partial<CategoryStoreState>);
    }
  }

  /** Records an outgoing save of one field and applies it at once. */
  function beginSave<T>(field: Field, spaceId: string, value: T): SaveTicket<T> {
    let ledger = ledgers[field].get(spaceId) as Ledger<T> | undefined;
    if (!ledger) {
      ledger = { confirmed: (get()[field] as Record<string, T>)[spaceId], pending: [] };
      ledgers[field].set(spaceId, ledger as Ledger<unknown>);
    }
    const ticket = { value };
    ledger.pending.push(ticket);
    writeField(field, spaceId, value);
    return ticket;
  }

  function endSave<T>(field: Field, spaceId: string, ticket: SaveTicket<T>, ok: boolean): void {
    const ledger = ledgers[field].get(spaceId) as Ledger<T> | undefined;
    const at = ledger ? ledger.pending.indexOf(ticket) : -1;
    if (!ledger || at < 0) return; // a later save already succeeded
    if (ok) {
      ledger.confirmed = ticket.value;
      ledger.pending.splice(0, at + 1);
    } else {
      const wasLatest = at === ledger.pending.length - 1;
      ledger.pending.splice(at, 1);
      if (wasLatest) {
        const fallback = ledger.pending.length > 0 ? ledger.pending[ledger.pending.length - 1].value : ledger.confirmed;
        writeField(field, spaceId, fallback);
      }
    }
    if (ledger.pending.length === 0) ledgers[field].delete(spaceId);
  }

  /** A value that came from the homeserver: it is what a rollback returns to. */
  function confirm<T>(field: Field, spaceId: string, value: T): void {
    const ledger = ledgers[field].get(spaceId);
    if (ledger) ledger.confirmed = value;
  }

  function sendBoth(spaceId: string, categories: Category[], sectionOrder: string[]): Promise<unknown> | null {
    const client = getClient();
    if (!client) return null;
    return sendStateEvent(client, spaceId, CATEGORIES_EVENT_TYPE, { categories, sectionOrder });
  }

  return {
    categoriesBySpace: {},
    sectionOrderBySpace: {},

    getCategories: (spaceId) => get().categoriesBySpace[spaceId] ?? NO_CATEGORIES,
    getSectionOrder: (spaceId) => get().sectionOrderBySpace[spaceId] ?? NO_ORDER,

    setCategories: (spaceId, categories) => {
      const parsed = parseCategories(categories);
      if (!parsed) return;
      confirm('categoriesBySpace', spaceId, parsed);
      if (!sameJson(get().categoriesBySpace[spaceId], parsed)) writeField('categoriesBySpace', spaceId, parsed);
    },

    setSectionOrder: (spaceId, order) => {
      const parsed = parseSectionOrder(order);
      if (!parsed) return;
      confirm('sectionOrderBySpace', spaceId, parsed);
      if (!sameJson(get().sectionOrderBySpace[spaceId], parsed)) writeField('sectionOrderBySpace', spaceId, parsed);
    },

    applySpaceSections: (entries) => {
      const s = get();
      let categories = s.categoriesBySpace;
      let orders = s.sectionOrderBySpace;
      for (const e of entries) {
        if (e.categories) {
          confirm('categoriesBySpace', e.spaceId, e.categories);
          if (!sameJson(categories[e.spaceId], e.categories)) {
            if (categories === s.categoriesBySpace) categories = { ...categories };
            categories[e.spaceId] = e.categories;
          }
        }
        if (e.sectionOrder) {
          confirm('sectionOrderBySpace', e.spaceId, e.sectionOrder);
          if (!sameJson(orders[e.spaceId], e.sectionOrder)) {
            if (orders === s.sectionOrderBySpace) orders = { ...orders };
            orders[e.spaceId] = e.sectionOrder;
          }
        }
      }
      if (categories !== s.categoriesBySpace || orders !== s.sectionOrderBySpace) {
        set({ categoriesBySpace: categories, sectionOrderBySpace: orders });
      }
    },

    saveCategories: async (spaceId, categories, sectionOrder) => {
      const order = sectionOrder ?? get().sectionOrderBySpace[spaceId] ?? [];
      const catTicket = beginSave('categoriesBySpace', spaceId, categories);
      const orderTicket = beginSave('sectionOrderBySpace', spaceId, order);
      let ok = true;
      try {
        const sending = sendBoth(spaceId, categories, order);
        if (sending) await sending;
      } catch (e) {
        ok = false;
        console.error('Failed to save categories:', e);
      }
      endSave('categoriesBySpace', spaceId, catTicket, ok);
      endSave('sectionOrderBySpace', spaceId, orderTicket, ok);
    },

    saveSectionOrder: async (spaceId, order) => {
      const ticket = beginSave('sectionOrderBySpace', spaceId, order);
      let ok = true;
      try {
        const sending = sendBoth(spaceId, get().categoriesBySpace[spaceId] ?? [], order);
        if (sending) await sending;
      } catch (e) {
        ok = false;
        console.error('Failed to save section order:', e);
      }
      endSave('sectionOrderBySpace', spaceId, ticket, ok);
    },

    resetState: () => {
      ledgers.categoriesBySpace.clear();
      ledgers.sectionOrderBySpace.clear();
      set({ categoriesBySpace: {}, sectionOrderBySpace: {} });
    },
  };
});
