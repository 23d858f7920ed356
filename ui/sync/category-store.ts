// CategoryStore: the custom sections of each space and the order of all its
// sections, shared through the space's `org.vexlorin.space.categories` event.
// Saves are optimistic; a failed save is rolled back without undoing a later
// save of the same space. What the user saved is an input to what sync
// delivers: it stays shown while the space's categories event is still the
// one it was saved over, so a sync pass before the saved event arrives does
// not show the old sections again.

import { create } from 'zustand';
import type { Category } from './types';
import { getClient } from '@/session';
import { sendStateEvent } from './event-helpers';
import { parseCategories, parseSectionOrder } from './logic/state-content';

export const CATEGORIES_EVENT_TYPE = 'org.vexlorin.space.categories';

/** One space's sections as a sync pass read them, with the categories event they came from. */
export interface SpaceSections {
  spaceId: string;
  eventId?: string;
  categories: Category[] | null;
  sectionOrder: string[] | null;
}

/** The id of the space's categories event the client holds now; null without one. */
export function categoriesEventId(spaceId: string): string | null {
  return getClient()?.getRoom(spaceId)?.currentState.getStateEvents(CATEGORIES_EVENT_TYPE, '')?.getId() ?? null;
}

const NO_CATEGORIES: Category[] = [];
const NO_ORDER: string[] = [];

export interface CategoryStoreState {
  categoriesBySpace: Record<string, Category[]>;
  sectionOrderBySpace: Record<string, string[]>;

  getCategories(spaceId: string): Category[];
  getSectionOrder(spaceId: string): string[];
  /**
   * Replaces one space's categories with what sync delivered (`eventId`: the
   * categories event it came from); the value is validated and anything
   * malformed dropped.
   */
  setCategories(spaceId: string, categories: unknown, eventId?: string): void;
  /** Replaces one space's section order, as `setCategories` does. */
  setSectionOrder(spaceId: string, order: unknown, eventId?: string): void;
  /** Applies many spaces' sections at once (one notification per sync pass). */
  applySpaceSections(entries: Iterable<SpaceSections>): void;
  /**
   * Shows categories the caller sent itself and the homeserver took (over
   * `overEventId`, the categories event before the send), as a save does.
   */
  showSentCategories(spaceId: string, categories: Category[], overEventId: string | null): void;
  saveCategories(spaceId: string, categories: Category[], sectionOrder?: string[]): Promise<void>;
  saveSectionOrder(spaceId: string, order: string[]): Promise<void>;
  resetState(): void;
}

// Saves, per space and field. While saves of a field are outstanding,
// `confirmed` is the value last known to be on the homeserver (undefined: the
// space had no entry) and `pending` the outstanding saves in the order they
// were made; `over` is the space's categories event they were made over. A
// failed save falls back to the latest save still outstanding, else to the
// confirmed value; a successful save becomes the confirmed value and ends
// every earlier save's claim. A ledger outlives its saves until sync
// delivers a categories event other than `over`: until then what sync
// delivers is the old value, and the saved one stays shown.
type Field = 'categoriesBySpace' | 'sectionOrderBySpace';
interface SaveTicket<T> {
  value: T;
}
interface Ledger<T> {
  confirmed: T | undefined;
  pending: SaveTicket<T>[];
  over: string | null;
  /** A save over `over` succeeded: its value is the homeserver's, whatever sync still delivers. */
  saved: boolean;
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

  function ledgerOf<T>(field: Field, spaceId: string): Ledger<T> {
    let ledger = ledgers[field].get(spaceId) as Ledger<T> | undefined;
    if (!ledger) {
      ledger = { confirmed: (get()[field] as Record<string, T>)[spaceId], pending: [], over: categoriesEventId(spaceId), saved: false };
      ledgers[field].set(spaceId, ledger as Ledger<unknown>);
    }
    return ledger;
  }

  /** Records an outgoing save of one field and applies it at once. */
  function beginSave<T>(field: Field, spaceId: string, value: T): SaveTicket<T> {
    const ledger = ledgerOf<T>(field, spaceId);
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
      // Kept until sync delivers the saved event (or a later one).
      ledger.saved = true;
      return;
    }
    const wasLatest = at === ledger.pending.length - 1;
    ledger.pending.splice(at, 1);
    if (wasLatest) {
      const fallback = ledger.pending.length > 0 ? ledger.pending[ledger.pending.length - 1].value : ledger.confirmed;
      writeField(field, spaceId, fallback);
    }
    if (ledger.pending.length === 0 && !ledger.saved) ledgers[field].delete(spaceId);
  }

  /**
   * A value sync delivered, from the categories event `eventId` (undefined:
   * not known). The saved value stays shown while the event is the one the
   * saves were made over; a newer event is what a rollback returns to, and
   * shows once no save is outstanding. Returns the value to show, or
   * undefined to leave the field as it is.
   */
  function fromServer<T>(field: Field, spaceId: string, value: T, eventId: string | undefined): T | undefined {
    const ledger = ledgers[field].get(spaceId) as Ledger<T> | undefined;
    if (!ledger) return value;
    if (eventId !== undefined && eventId === ledger.over) return undefined;
    ledger.confirmed = value;
    ledger.over = eventId ?? null;
    ledger.saved = false;
    if (ledger.pending.length > 0) return undefined;
    ledgers[field].delete(spaceId);
    return value;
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

    setCategories: (spaceId, categories, eventId) => {
      const parsed = parseCategories(categories);
      if (!parsed) return;
      const shown = fromServer('categoriesBySpace', spaceId, parsed, eventId);
      if (shown && !sameJson(get().categoriesBySpace[spaceId], shown)) writeField('categoriesBySpace', spaceId, shown);
    },

    setSectionOrder: (spaceId, order, eventId) => {
      const parsed = parseSectionOrder(order);
      if (!parsed) return;
      const shown = fromServer('sectionOrderBySpace', spaceId, parsed, eventId);
      if (shown && !sameJson(get().sectionOrderBySpace[spaceId], shown)) writeField('sectionOrderBySpace', spaceId, shown);
    },

    applySpaceSections: (entries) => {
      const s = get();
      let categories = s.categoriesBySpace;
      let orders = s.sectionOrderBySpace;
      for (const e of entries) {
        const shownCategories = e.categories ? fromServer('categoriesBySpace', e.spaceId, e.categories, e.eventId) : undefined;
        if (shownCategories && !sameJson(categories[e.spaceId], shownCategories)) {
          if (categories === s.categoriesBySpace) categories = { ...categories };
          categories[e.spaceId] = shownCategories;
        }
        const shownOrder = e.sectionOrder ? fromServer('sectionOrderBySpace', e.spaceId, e.sectionOrder, e.eventId) : undefined;
        if (shownOrder && !sameJson(orders[e.spaceId], shownOrder)) {
          if (orders === s.sectionOrderBySpace) orders = { ...orders };
          orders[e.spaceId] = shownOrder;
        }
      }
      if (categories !== s.categoriesBySpace || orders !== s.sectionOrderBySpace) {
        set({ categoriesBySpace: categories, sectionOrderBySpace: orders });
      }
    },

    showSentCategories: (spaceId, categories, overEventId) => {
      const ledger = ledgerOf<Category[]>('categoriesBySpace', spaceId);
      if (ledger.pending.length === 0) ledger.over = overEventId;
      ledger.confirmed = categories;
      ledger.saved = true;
      writeField('categoriesBySpace', spaceId, categories);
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
