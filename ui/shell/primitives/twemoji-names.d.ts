declare module 'virtual:twemoji-names' {
  /** The code-point names of every emoji image in the build, blank-separated. */
  const names: string;
  export default names;
}
