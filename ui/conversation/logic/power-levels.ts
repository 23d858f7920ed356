// The power-level reader lives with the navigation views; the conversation view reads it from there.
export * from '@/navigation/logic/power-levels';
