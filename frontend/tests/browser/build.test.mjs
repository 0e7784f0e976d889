import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'dist');

// The page files are fixed names, listed once; their tails only look like
// content hashes. The checks below find each file in that list by its kind.
const listed = JSON.parse(readFileSync(resolve(dist, '..', 'scripts', 'page-files.json'), 'utf8'));

function listedAsset(name, extension) {
  const found = listed.filter((file) => file.startsWith(`assets/${name}-`) && file.endsWith(`.${extension}`));
  assert.equal(found.length, 1, `one ${name} .${extension} file in the list`);
  return found[0].slice('assets/'.length);
}

const MAIN_JS = listedAsset('main', 'js');
const MAIN_CSS = listedAsset('main', 'css');
const ISLAND_JS = listedAsset('island', 'js');
const ISLAND_CSS = listedAsset('island', 'css');
const SHARED_JS = listedAsset('event', 'js');
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [relative(dist, path)];
  });
}

// The variation axes of a TrueType font, read from its "fvar" table.
function axes(font) {
  const tables = font.readUInt16BE(4);
  for (let i = 0; i < tables; i += 1) {
    const rec = 12 + i * 16;
    if (font.toString('latin1', rec, rec + 4) !== 'fvar') continue;
    const at = font.readUInt32BE(rec + 8);
    const first = at + font.readUInt16BE(at + 4);
    const count = font.readUInt16BE(at + 8);
    const size = font.readUInt16BE(at + 10);
    return Array.from({ length: count }, (_, k) => {
      const a = first + k * size;
      return { tag: font.toString('latin1', a, a + 4), min: font.readInt32BE(a + 4) / 65536, max: font.readInt32BE(a + 12) / 65536 };
    });
  }
  return [];
}

describe('build output', () => {
  it('holds exactly the nine embedded files of the list', () => {
    assert.equal(listed.length, 9);
    assert.deepEqual(filesUnder(dist).sort(), [...listed].sort());
  });

  for (const [page, entry, style, extra] of [
    ['index.html', MAIN_JS, MAIN_CSS, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/],
    ['island.html', ISLAND_JS, ISLAND_CSS, /<body class="island-body">\s*<div id="island"><\/div>\s*<\/body>/],
  ]) {
    it(`${page} loads its module, the shared module and its style sheet, with no inline script`, () => {
      const html = readFileSync(join(dist, page), 'utf8');
      assert.match(html, /<html lang="fr">/);
      assert.match(html, /<meta charset="UTF-8"/);
      assert.match(html, /<title>Oryn<\/title>/);
      assert.match(html, new RegExp(`<script type="module"[^>]* src="/assets/${escaped(entry)}"></script>`));
      assert.match(html, new RegExp(`<link rel="modulepreload"[^>]* href="/assets/${escaped(SHARED_JS)}">`));
      assert.match(html, new RegExp(`<link rel="stylesheet"[^>]* href="/assets/${escaped(style)}">`));
      assert.match(html, extra);
      assert.equal((html.match(/<script/g) ?? []).length, 1);
      assert.doesNotMatch(html, /<script(?![^>]*\ssrc=)[^>]*>/);
      if (page === 'index.html') assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
      else assert.doesNotMatch(html, /name="viewport"/);
    });
  }

  it('ships the page scripts apart from the shared module, which holds the bridge', () => {
    const shared = readFileSync(join(dist, 'assets', SHARED_JS), 'utf8');
    assert.match(shared, /__ORYN__/);
    assert.match(shared, /messageHandlers/);
    for (const entry of [MAIN_JS, ISLAND_JS]) {
      const code = readFileSync(join(dist, 'assets', entry), 'utf8');
      assert.match(code, new RegExp(`from"\\./${escaped(SHARED_JS)}"`));
      assert.doesNotMatch(code, /__ORYN__/);
    }
  });

  it('declares the fonts at their absolute paths', () => {
    const main = readFileSync(join(dist, 'assets', MAIN_CSS), 'utf8');
    const island = readFileSync(join(dist, 'assets', ISLAND_CSS), 'utf8');
    assert.match(main, /font-family:Satoshi;src:url\(\/fonts\/Satoshi-Variable\.woff2\)[^}]*font-weight:300 900[^}]*font-display:swap/);
    assert.match(main, /font-family:Cormorant;src:url\(\/fonts\/Cormorant-Variable\.ttf\)[^}]*font-weight:300 700[^}]*font-display:swap/);
    assert.match(island, /font-family:Satoshi;src:url\(\/fonts\/Satoshi-Variable\.woff2\)[^}]*font-weight:300 900/);
    assert.doesNotMatch(island, /Cormorant/);
  });

  it('ships a variable TrueType Cormorant and a variable WOFF2 text face', () => {
    const ttf = readFileSync(join(dist, 'fonts/Cormorant-Variable.ttf'));
    assert.equal(ttf.readUInt32BE(0), 0x00010000);
    assert.deepEqual(axes(ttf), [{ tag: 'wght', min: 300, max: 700 }]);
    const woff2 = readFileSync(join(dist, 'fonts/Satoshi-Variable.woff2'));
    assert.equal(woff2.toString('latin1', 0, 4), 'wOF2');
  });
});
