import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

function packageFile(pkg, file) {
  return join(dirname(require.resolve(`${pkg}/package.json`)), 'files', file);
}

// Cormorant ships as WOFF2 only; the pages expect TrueType, so the Latin
// subset is unpacked with Debian's woff2 tools at build time.
function cormorantTtf() {
  const dir = mkdtempSync(join(tmpdir(), 'oryn-fonts-'));
  try {
    const woff2 = join(dir, 'Cormorant-Variable.woff2');
    copyFileSync(packageFile('@fontsource-variable/cormorant', 'cormorant-latin-wght-normal.woff2'), woff2);
    execFileSync('woff2_decompress', [woff2], { stdio: ['ignore', 'ignore', 'inherit'] });
    return readFileSync(join(dir, 'Cormorant-Variable.ttf'));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The text face is served under the "Satoshi" path and family name; the
// bytes are Inter's variable Latin subset (SIL Open Font License), the
// closest openly licensed variable sans covering weights 300 to 900.
function satoshiWoff2() {
  return readFileSync(packageFile('@fontsource-variable/inter', 'inter-latin-wght-normal.woff2'));
}

const FACES = [
  { family: 'Cormorant', extension: '.ttf', source: cormorantTtf },
  { family: 'Satoshi', extension: '.woff2', source: satoshiWoff2 },
];

// Emits each face under its name in the list of page files
// ("fonts/Cormorant-Variable.ttf" and so on).
export function fontsPlugin(fontFiles) {
  return {
    name: 'oryn-fonts',
    apply: 'build',
    generateBundle() {
      for (const face of FACES) {
        const fileName = fontFiles.find((f) => f.startsWith(`fonts/${face.family}-`) && f.endsWith(face.extension));
        if (!fileName) this.error(`no file for the ${face.family} face in the list of page files`);
        this.emitFile({ type: 'asset', fileName, source: face.source() });
      }
    },
  };
}
