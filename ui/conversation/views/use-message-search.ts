// The debounced search of both message search views: each change of the text
// cancels the pending search and invalidates a running one; a blank text
// clears the rows at once; otherwise the search runs 400 ms after the last
// change, and only the answer of the newest text is shown.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { MatrixClient } from 'matrix-js-sdk';
import type { SearchResultRow } from '../types';
import { SEARCH_DEBOUNCE_MS } from '../logic/search-rows';
import { getClient } from '@/session';

export interface MessageSearch {
  query: string;
  rows: SearchResultRow[];
  searching: boolean;
  searched: boolean;
  setQuery(text: string): void;
}

export function useMessageSearch(run: (client: MatrixClient, term: string) => Promise<SearchResultRow[]>, failureText: string): MessageSearch {
  const [query, setQueryState] = useState('');
  const [rows, setRows] = useState<SearchResultRow[]>([]);
  const [searching, setSearching] = useState(false);
  const [searched, setSearched] = useState(false);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const runRef = useRef(run);
  runRef.current = run;

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  // Closing cancels the pending search and invalidates a running one.
  useEffect(
    () => () => {
      cancel();
      generation.current += 1;
    },
    [],
  );

  const search = useCallback(
    async (text: string) => {
      const client = getClient();
      const term = text.trim();
      if (!client || term === '') {
        setRows([]);
        setSearched(false);
        return;
      }
      const mine = generation.current;
      setSearching(true);
      setSearched(true);
      try {
        const found = await runRef.current(client, term);
        if (mine !== generation.current) return;
        setRows(found);
      } catch (e) {
        if (mine !== generation.current) return;
        console.error(failureText, e);
        setRows([]);
      } finally {
        if (mine === generation.current) setSearching(false);
      }
    },
    [failureText],
  );

  const setQuery = useCallback(
    (text: string) => {
      setQueryState(text);
      cancel();
      generation.current += 1;
      if (text.trim() === '') {
        setRows([]);
        setSearched(false);
        setSearching(false);
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        void search(text);
      }, SEARCH_DEBOUNCE_MS);
    },
    [search],
  );

  return { query, rows, searching, searched, setQuery };
}
