import { create } from 'zustand';
import { INITIAL_STACK, popEntry, popToType, pushEntry, type NavEntry, type NavEntryType } from './logic/nav-stack';

export type { NavEntry, NavEntryType } from './logic/nav-stack';

export interface NavStackState {
  stack: readonly NavEntry[];
  current: NavEntry;
  push(entry: NavEntry): void;
  pop(): void;
  popTo(type: NavEntryType): void;
  reset(): void;
  resetState(): void;
}

function withStack(stack: readonly NavEntry[]): Pick<NavStackState, 'stack' | 'current'> {
  return { stack, current: stack[stack.length - 1] ?? INITIAL_STACK[0] };
}

export const useNavStackStore = create<NavStackState>()((set, get) => {
  const replace = (stack: readonly NavEntry[]) => {
    if (stack !== get().stack) set(withStack(stack));
  };
  return {
    ...withStack(INITIAL_STACK),
    push: (entry) => replace(pushEntry(get().stack, entry)),
    pop: () => replace(popEntry(get().stack)),
    popTo: (type) => replace(popToType(get().stack, type)),
    reset: () => set(withStack(INITIAL_STACK)),
    resetState: () => set(withStack(INITIAL_STACK)),
  };
});
