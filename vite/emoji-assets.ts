// Packs the Twemoji SVG set into the build so that emoji images come from our
// own origin (offline, and no third party learns what a user reads).
//
// Each image is its own file under /emoji/, named by code points ("2764.svg",
// "1f468-200d-1f469-200d-1f467.svg"). Individual files keep start-up free of
// emoji work: the page only fetches the images it shows, the web view caches
// them, and the asset table serves each one by a hash lookup. One sprite or
// JSON bundle would instead make the first emoji wait for the whole set
// (about 8 MB of SVG) to load and parse.
//
// The list of file names is offered to the page as `virtual:twemoji-names`,
// so the page never asks for an image the set does not have.
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const VIRTUAL_ID = 'virtual:twemoji-names';
const RESOLVED_ID = '\0' + VIRTUAL_ID;
const URL_PREFIX = '/emoji/';

function svgDirectory(): string {
  const require = createRequire(import.meta.url);
  return dirname(require.resolve('@twemoji/svg/package.json'));
}

export function emojiAssets(): Plugin {
  const dir = svgDirectory();
  let names: string[] | null = null;
  const list = (): string[] =>
    (names ??= readdirSync(dir)
      .filter((f) => /^[0-9a-f]+(-[0-9a-f]+)*\.svg$/.test(f))
      .map((f) => f.slice(0, -4))
      .sort());

  return {
    name: 'vexlorin-emoji-assets',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    load(id) {
      return id === RESOLVED_ID ? `export default ${JSON.stringify(list().join(' '))};` : null;
    },
    configureServer(server) {
      const known = new Set(list());
      server.middlewares.use(URL_PREFIX, (req, res, next) => {
        const name = (req.url ?? '')
          .replace(/^\//, '')
          .replace(/\?.*$/, '')
          .replace(/\.svg$/, '');
        if (!known.has(name)) return next();
        res.setHeader('Content-Type', 'image/svg+xml');
        res.end(readFileSync(join(dir, `${name}.svg`)));
      });
    },
    // Copied beside the bundle rather than emitted as assets, which would
    // list every one of the ~3,700 files in the build report.
    writeBundle(options) {
      if (!options.dir) return;
      const out = join(options.dir, 'emoji');
      mkdirSync(out, { recursive: true });
      for (const name of list()) copyFileSync(join(dir, `${name}.svg`), join(out, `${name}.svg`));
    },
  };
}
