import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';
import { fontsPlugin } from './scripts/fonts-plugin.js';

// The native shell embeds the built files under fixed names, listed once in
// scripts/page-files.json (the native build reads the same list). Every output
// name is taken from there instead of being derived from content hashes.
const PAGE_FILES = JSON.parse(readFileSync(new URL('./scripts/page-files.json', import.meta.url), 'utf8'));

const PAGES = {
  main: 'index.html',
  island: 'island.html',
};

// "assets/main-CWBS5Wz6.js" is the file of the name "main", and so on.
function filesOfKind(extension) {
  const table = {};
  for (const file of PAGE_FILES) {
    const match = file.match(/^assets\/([a-z]+)-[^/]+\.([a-z]+)$/);
    if (match && match[2] === extension) table[match[1]] = file;
  }
  return table;
}

const SCRIPT_FILES = filesOfKind('js');
const ENTRY_FILES = Object.fromEntries(Object.keys(PAGES).map((name) => [name, SCRIPT_FILES[name]]));
const CHUNK_FILES = Object.fromEntries(Object.entries(SCRIPT_FILES).filter(([name]) => !(name in PAGES)));
const STYLE_FILES = filesOfKind('css');
const FONT_FILES = PAGE_FILES.filter((file) => file.startsWith('fonts/'));

// A build that writes anything but the listed files, or misses one, fails.
function listedOutput() {
  return {
    name: 'oryn-listed-output',
    apply: 'build',
    writeBundle(_, bundle) {
      const written = Object.keys(bundle).sort();
      const listed = [...PAGE_FILES].sort();
      if (JSON.stringify(written) !== JSON.stringify(listed)) {
        this.error(`the build writes ${JSON.stringify(written)}, the list names ${JSON.stringify(listed)}`);
      }
    },
  };
}

function fixedName(table, name, kind) {
  const file = table[name];
  if (!file) {
    throw new Error(`unexpected ${kind} "${name}" in the build output`);
  }
  return file;
}

function styleName(asset) {
  const names = asset.names ?? (asset.name ? [asset.name] : []);
  for (const n of names) {
    const base = n.replace(/^.*\//, '').replace(/\.css$/, '');
    if (STYLE_FILES[base]) return STYLE_FILES[base];
  }
  throw new Error(`unexpected asset ${JSON.stringify(names)} in the build output`);
}

// React, react-dom and the bridge form the one module both pages share.
function sharedChunk(id) {
  return id.includes('/node_modules/') || /\/src\/bridge\.js$/.test(id);
}

export default defineConfig({
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  plugins: [fontsPlugin(FONT_FILES), listedOutput()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: PAGES,
      output: {
        entryFileNames: (chunk) => fixedName(ENTRY_FILES, chunk.name, 'entry'),
        chunkFileNames: (chunk) => fixedName(CHUNK_FILES, chunk.name, 'chunk'),
        assetFileNames: (asset) => styleName(asset),
        manualChunks: (id) => (sharedChunk(id) ? 'event' : undefined),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{js,jsx}'],
    setupFiles: ['tests/unit/setup.js'],
    // A loaded machine can take seconds to render the first component; the
    // tests wait on conditions, not on this bound.
    testTimeout: 30000,
  },
});
