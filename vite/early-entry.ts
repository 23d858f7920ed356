// Loads one more entry of the build as an asynchronous module script at the
// top of the page, ahead of the main module. A module script runs only once
// its whole import graph has loaded; an asynchronous one of its own runs as
// soon as its own (small) graph has, so work it starts overlaps the loading
// of the main module's graph.
import type { Plugin } from 'vite';

export function earlyEntry(name: string): Plugin {
  return {
    name: 'vexlorin-early-entry',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find((c) => c.type === 'chunk' && c.isEntry && c.name === name);
        if (!chunk) throw new Error(`the build has no entry named ${name}`);
        return [
          {
            tag: 'script',
            attrs: { type: 'module', async: true, crossorigin: true, src: `/${chunk.fileName}` },
            injectTo: 'head-prepend',
          },
        ];
      },
    },
  };
}
