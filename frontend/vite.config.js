import { defineConfig } from 'vite';
import { fontsPlugin } from './scripts/fonts-plugin.js';

// The native shell embeds the built files under fixed names, so every output
// name is pinned here instead of being derived from content hashes.
const ENTRY_FILES = {
  main: 'assets/main-CWBS5Wz6.js',
  island: 'assets/island-DtEfwfqm.js',
};
const CHUNK_FILES = {
  event: 'assets/event-BPSJ-ewM.js',
};
const STYLE_FILES = {
  main: 'assets/main-CLBK_Xzt.css',
  island: 'assets/island-CTr1UEJm.css',
};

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
  plugins: [fontsPlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: 'index.html',
        island: 'island.html',
      },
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
  },
});
