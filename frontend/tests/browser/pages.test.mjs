import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveDist } from './serve.mjs';
import { installFakeNative } from './fakeNative.js';
import { ERROR_RESET_MS } from '../../src/island/controller.js';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '..', '..');
const results = join(frontend, 'test-results');

const settings = {
  shortcut: 'Ctrl+Shift+Space',
  mode: 'hold',
  useSelection: false,
  sounds: true,
  autostart: false,
  email: 'lea@example.org',
  name: 'Léa Martin',
};

function snapshot(overrides = {}) {
  return {
    signedIn: true,
    settings,
    server: 'https://127.0.0.1:8443',
    canType: true,
    notch: false,
    version: '1.0.4',
    platform: 'linux',
    tab: null,
    misplaced: false,
    ...overrides,
  };
}

// The pages read the time from a clock fixed at this local moment, never
// from the machine's, and the fixtures are dated from it: the day the history
// calls "today" is the same at any hour the tests run.
const NOW = new Date(2026, 4, 20, 14, 30).getTime();
const MINUTE = 60 * 1000;

// Hours and minutes of a local time, as the details line writes them.
const clockText = (at) => {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

const items = [
  {
    id: '1',
    text: 'Bonjour à tous,\nla réunion de jeudi est déplacée à 15 h.',
    at: NOW - 5 * MINUTE,
    app: 'Thunderbird',
    mode: 'dictation',
    title: '',
  },
  {
    id: '2',
    text: Array.from({ length: 12 }, (_, i) => `Ligne ${i + 1} d’une longue réponse rédigée.`).join('\n'),
    at: new Date(2026, 2, 3, 10, 15).getTime(),
    app: 'Firefox',
    mode: 'command',
    title: '',
  },
  { id: '3', text: 'Relance du devis envoyée.', at: 0, app: '', mode: 'command', title: 'Relance devis' },
];

let server;
let browser;

before(async () => {
  mkdirSync(results, { recursive: true });
  server = await serveDist(join(frontend, 'dist'));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The page's fake clock, set before the page loads.
// fixedDate: Date reads NOW while the timers run in real time.
// paused: Date reads NOW and no timer fires unless the test runs the clock.
const clocks = {
  fixedDate: (clock) => clock.setFixedTime(NOW),
  paused: async (clock) => {
    await clock.install({ time: NOW });
    await clock.pauseAt(NOW);
  },
};

// Each page has a browser context of its own: Playwright keeps one clock per
// context, so the clock one test sets or moves is no other test's.
async function openPage(file, scenario, { viewport = { width: 760, height: 640 }, clock } = {}) {
  const context = await browser.newContext({ viewport });
  if (clock) await clock(context.clock);
  const page = await context.newPage();
  page.once('close', () => context.close().catch(() => {}));
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('requestfailed', (r) => problems.push(`failed ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`);
  });
  await page.addInitScript(installFakeNative, scenario);
  await page.goto(`${server.url}/${file}`);
  return { page, problems };
}

const box = (page, selector) => page.locator(selector).first().evaluate((el) => {
  const r = el.getBoundingClientRect();
  const s = getComputedStyle(el);
  return { width: r.width, height: r.height, opacity: Number(s.opacity), shadow: s.boxShadow, background: s.backgroundColor };
});

const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);

describe('main window page', () => {
  it('signs in through the real form, with its fonts and look', async () => {
    const { page, problems } = await openPage('index.html', { state: snapshot({ signedIn: false }), password: 'juste' });
    await page.getByRole('button', { name: 'Se connecter' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    const fonts = await page.evaluate(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')));
    assert.ok(fonts.includes('Satoshi'), `Satoshi loaded: ${fonts}`);
    assert.ok(fonts.includes('Cormorant'), `Cormorant loaded: ${fonts}`);
    const look = await page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      heading: getComputedStyle(document.querySelector('h1')).fontSize,
      headingFamily: getComputedStyle(document.querySelector('h1')).fontFamily,
      focused: document.activeElement?.getAttribute('type'),
    }));
    assert.deepEqual(look, { bg: 'rgb(11, 15, 20)', heading: '44px', headingFamily: 'Cormorant, Georgia, serif', focused: 'email' });
    assert.equal((await box(page, '.sign-in-button')).width, 340);
    assert.equal((await box(page, '.field')).width, 340);
    const mark = await box(page, '.mark');
    assert.deepEqual([mark.width, mark.height], [96, 96]);
    await page.screenshot({ path: join(results, 'main-sign-in.png') });

    // The page's own French check keeps an incomplete or malformed form from
    // being sent; the browser's English bubbles never show, and the button
    // stays where it was.
    const button = page.getByRole('button', { name: 'Se connecter' });
    const place = async () => JSON.stringify(await button.boundingBox());
    const before = await place();
    assert.equal(await page.locator('form').evaluate((f) => f.noValidate), true);
    for (const [email, message] of [
      ['', 'Saisis ton e-mail.'],
      ['lea@', 'Cette adresse e-mail n’est pas valide.'],
      ['lea@example.org', 'Saisis ton mot de passe.'],
    ]) {
      await page.getByLabel('E-mail').fill(email);
      await button.click();
      assert.equal(await page.getByRole('alert').textContent(), message);
      assert.equal(await place(), before, `the button stays in place with "${message}"`);
    }
    assert.equal(await page.evaluate(() => document.activeElement.type), 'password');
    assert.equal((await calls(page, 'sign_in')).length, 0);

    await page.getByLabel('Mot de passe').fill('faux');
    await page.keyboard.press('Enter');
    await page.getByText('E-mail ou mot de passe incorrect.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Se connecter' }).isEnabled(), true);
    await page.screenshot({ path: join(results, 'main-sign-in-error.png') });

    await page.getByLabel('Mot de passe').fill('juste');
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await page.getByRole('tab', { name: 'Réglages' }).waitFor();
    assert.deepEqual(await calls(page, 'sign_in'), [
      { cmd: 'sign_in', args: { email: 'lea@example.org', password: 'faux' } },
      { cmd: 'sign_in', args: { email: 'lea@example.org', password: 'juste' } },
    ]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the settings tab and records shortcuts from the real keyboard', async () => {
    const { page, problems } = await openPage('index.html', { state: snapshot() });
    const cap = page.locator('.key-cap');
    await cap.waitFor();
    await page.evaluate(() => document.fonts.ready);
    assert.equal(await cap.textContent(), 'Ctrl + Maj + Espace');
    assert.equal((await box(page, '.switch')).width, 44);
    assert.equal((await box(page, '.switch')).height, 26);
    assert.ok((await box(page, '.key-cap')).width >= 120);
    const heading = await page.evaluate(() => getComputedStyle(document.querySelector('.top-heading')).fontSize);
    assert.equal(heading, '30px');
    await page.screenshot({ path: join(results, 'main-settings.png') });
    await page.locator('.view').evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await page.screenshot({ path: join(results, 'main-settings-bottom.png') });

    await cap.click();
    assert.equal(await cap.textContent(), 'Tape ta combinaison ou une touche seule…');
    await page.screenshot({ path: join(results, 'main-settings-recording.png') });
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyD');
    await page.keyboard.up('Control');
    await page.getByText('Enregistré').waitFor();
    assert.equal(await cap.textContent(), 'Ctrl + D');

    await cap.click();
    await page.keyboard.down('ControlRight');
    await page.keyboard.up('ControlRight');
    await page.waitForFunction(() => document.querySelector('.key-cap').textContent === 'Ctrl droite');
    assert.equal(await page.locator('.chip.selected').textContent(), 'Ctrl droite');

    await cap.click();
    await page.keyboard.press('Escape');
    assert.equal(await cap.textContent(), 'Ctrl droite');

    const saved = (await calls(page, 'save_settings')).map((c) => c.args.next.shortcut);
    assert.deepEqual(saved, ['Control+KeyD', 'Solo:ControlRight']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('keeps the messages in view and the layout still, and rings keyboard focus in gold', async () => {
    // A standing clock keeps "Enregistré" from going away on its timer
    // before the test has looked at it.
    const { page, problems } = await openPage('index.html', { state: snapshot(), refusedShortcut: 'Solo:AltRight' }, { clock: clocks.paused });
    const cap = page.locator('.key-cap');
    await cap.waitFor();
    await page.evaluate(() => document.fonts.ready);
    const view = page.locator('.view');
    const inView = (selector) =>
      page.evaluate((sel) => {
        const v = document.querySelector('.view').getBoundingClientRect();
        const r = document.querySelector(sel).getBoundingClientRect();
        return r.top >= v.top && r.bottom <= v.bottom && r.height > 0;
      }, selector);

    // Scrolled to the top, a save far below the groups: its confirmation is
    // drawn inside the window.
    assert.ok(await view.evaluate((el) => el.scrollHeight > el.clientHeight), 'the settings scroll');
    const scrollHeight = await view.evaluate((el) => el.scrollHeight);
    await page.getByRole('switch', { name: 'Sons' }).click();
    await page.getByText('Enregistré').waitFor();
    assert.equal(await view.evaluate((el) => el.scrollTop), 0);
    assert.ok(await inView('.confirmation'), '"Enregistré" in view');
    await page.screenshot({ path: join(results, 'main-settings-saved.png') });
    await page.getByRole('button', { name: 'Alt Gr' }).click();
    await page.getByRole('alert').waitFor();
    assert.ok(await inView('.error-line'), 'the refusal in view');
    await page.screenshot({ path: join(results, 'main-settings-refused.png') });
    await view.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    assert.ok(await inView('.error-line'), 'the refusal in view at the bottom');
    // The messages had their room all along: nothing below the groups grew.
    assert.equal(await view.evaluate((el) => el.scrollHeight), scrollHeight);
    await view.evaluate((el) => {
      el.scrollTop = 0;
    });

    // Recording changes the key cap's text but neither its size nor the hint.
    const hint = page.locator('.row').first().locator('.row-hint');
    const still = async () => JSON.stringify([await cap.boundingBox(), await hint.boundingBox()]);
    const resting = await still();
    await cap.click();
    assert.equal(await cap.textContent(), 'Tape ta combinaison ou une touche seule…');
    assert.equal(await still(), resting);
    await page.keyboard.press('Escape');

    // Keyboard focus: a ring in the palette's gold; a click draws none.
    const ring = (selector) => page.locator(selector).first().evaluate((el) => {
      const s = getComputedStyle(el);
      return `${s.outlineStyle} ${s.outlineColor}`;
    });
    await page.getByRole('tab', { name: 'Réglages' }).click();
    assert.match(await ring('.tab'), /^none /);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    const rings = [];
    // The two tabs, "Ouvrir Oryn", the key cap, the three chips, the segments.
    for (let i = 0; i < 9; i += 1) {
      await page.keyboard.press('Tab');
      rings.push(await page.evaluate(() => {
        const s = getComputedStyle(document.activeElement);
        return [document.activeElement.className, `${s.outlineStyle} ${s.outlineColor}`];
      }));
    }
    for (const [name, outline] of rings) assert.equal(outline, 'solid rgba(243, 206, 149, 0.85)', name);
    await page.screenshot({ path: join(results, 'main-settings-focus.png') });
    assert.deepEqual(problems, []);
    await page.close();
  });

  // Two switches flipped one right after the other, while the answer to the
  // first save or the refresh after it is still on its way: each save keeps
  // the other switch as the user left it.
  for (const late of ['app_state', 'save_settings']) {
    it(`keeps the first of two quick switches when ${late} answers late`, async () => {
      const { page, problems } = await openPage('index.html', { state: snapshot() });
      const sounds = page.getByRole('switch', { name: 'Sons' });
      const selection = page.getByRole('switch', { name: 'Utiliser le texte sélectionné' });
      await sounds.waitFor();
      await page.evaluate((cmd) => window.__fake.hold(cmd), late);
      await sounds.click();
      await selection.click();
      await page.evaluate(() => window.__fake.release());
      // Both saves are in, and the page has drawn what the native side stored.
      await page.waitForFunction(() => {
        const { calls, state } = window.__fake;
        const drawn = [...document.querySelectorAll('[role=switch]')].map((s) => s.getAttribute('aria-checked'));
        const stored = [state.settings.useSelection, state.settings.sounds, state.settings.autostart].map(String);
        return calls.filter((c) => c.cmd === 'save_settings').length === 2 && drawn.join() === stored.join();
      });
      assert.deepEqual(
        (await calls(page, 'save_settings')).map((c) => c.args.next),
        [
          { ...settings, sounds: false },
          { ...settings, sounds: false, useSelection: true },
        ],
      );
      assert.deepEqual(await page.evaluate(() => window.__fake.state.settings), { ...settings, sounds: false, useSelection: true });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  it('keeps "Copié" on the copied entry when a new dictation arrives at the top', async () => {
    const { page, problems } = await openPage('index.html', { state: snapshot({ tab: 'history' }), items }, { clock: clocks.fixedDate });
    await page.locator('.history-item').first().waitFor();
    // "Copié" stays up for as long as the test looks.
    await page.clock.pauseAt(NOW);
    await page.locator('.history-item .button').nth(2).click();
    await page.getByRole('button', { name: 'Copié' }).waitFor();
    const copiedText = () => page.locator('.history-item', { has: page.getByRole('button', { name: 'Copié' }) }).locator('.history-text').allTextContents();
    assert.deepEqual(await copiedText(), [items[2].text]);

    await page.evaluate((item) => {
      window.__fake.items = [item, ...window.__fake.items];
      window.__ORYN__.emit('history-updated', null);
    }, { id: '4', text: 'Nouvelle dictée.', at: NOW - MINUTE, app: 'Gedit', mode: 'dictation', title: '' });
    await page.waitForFunction(() => document.querySelectorAll('.history-item').length === 4);
    assert.deepEqual(await copiedText(), [items[2].text]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('shows the history tab with clamped texts and copies an item', async () => {
    const { page, problems } = await openPage('index.html', { state: snapshot({ tab: 'history' }), items }, { clock: clocks.fixedDate });
    await page.locator('.history-item').first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    const clamp = await page.locator('.history-text').nth(1).evaluate((el) => ({
      height: el.getBoundingClientRect().height,
      lineHeight: parseFloat(getComputedStyle(el).lineHeight),
      hidden: el.scrollHeight > el.clientHeight,
    }));
    assert.equal(clamp.height, clamp.lineHeight * 7.5);
    assert.equal(clamp.hidden, true);
    const details = await page.locator('.details').allTextContents();
    assert.equal(details[0], `Aujourd’hui, ${clockText(items[0].at)}· Thunderbird`);
    assert.equal(details[1], '3 mars, 10:15· FirefoxDemande');
    assert.equal(details[2], 'Relance devis');
    await page.screenshot({ path: join(results, 'main-history.png') });

    // From here the timers wait for the test: "Copié" stays until measured.
    await page.clock.pauseAt(NOW);
    const copyButton = page.locator('.history-item .button').nth(2);
    const width = (await copyButton.boundingBox()).width;
    await copyButton.click();
    await page.getByRole('button', { name: 'Copié' }).waitFor();
    assert.equal((await copyButton.boundingBox()).width, width, '"Copié" as wide as "Recopier"');
    assert.deepEqual(await calls(page, 'copy_text'), [{ cmd: 'copy_text', args: { text: 'Relance du devis envoyée.' } }]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('island page', () => {
  const ev = (state, extra = {}) => ({ state, label: null, preview: null, pasted: null, sound: false, placement: null, ...extra });

  // Waits until the pill shows the state and every CSS transition on the page
  // (size, padding, fades, bars) has run to its end. The transitions follow
  // the browser's frames, not the page's clock, which stands still in these
  // tests: the page's timers only fire when a test runs the clock.
  const settled = (page, state) =>
    page.waitForFunction(
      (s) => document.querySelector('.pill')?.dataset.state === s && document.getAnimations().every((a) => !(a instanceof CSSTransition)),
      state,
      { timeout: 30000 },
    );

  async function show(page, payload) {
    await page.evaluate((p) => window.__ORYN__.emit('island', p), payload);
    await settled(page, payload.state);
  }

  async function levels(page, values) {
    for (const v of values) await page.evaluate((x) => window.__ORYN__.emit('level', x), v);
    await settled(page, 'listening');
  }

  const openIsland = async (scenario) => {
    const opened = await openPage('island.html', scenario, { viewport: { width: 460, height: 150 }, clock: clocks.paused });
    await opened.page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'island_ready'));
    return opened;
  };

  it('sizes the pill for each state on a transparent window', async () => {
    const { page, problems } = await openIsland({ state: snapshot(), placement: { notch: false, notchWidth: 0 } });
    await page.evaluate(() => document.fonts.ready);
    await settled(page, 'idle');

    const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor]);
    assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    const idle = await box(page, '.pill');
    assert.equal(idle.width, 0);
    assert.equal(idle.opacity, 0);
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0, 'nothing moves while idle');

    const states = [
      ['listening', ev('listening'), [340, 62]],
      ['thinking', ev('thinking', { label: 'Rédaction…' }), [340, 62]],
      ['done', ev('done', { label: 'Relance du devis', preview: 'Bonjour Lorvan, je reviens vers vous pour le devis.', pasted: true }), [420, 70]],
      ['error', ev('error', { label: 'Erreur du serveur (503).' }), [420, 70]],
    ];
    for (const [name, payload, [width, height]] of states) {
      await show(page, payload);
      if (name === 'listening') {
        await levels(page, [0.1, 0.5, 0.9, 0.3, 0.7, 0]);
      }
      if (name === 'listening' || name === 'thinking') {
        const orbit = await page.evaluate(() => document.getAnimations().some((a) => a.animationName === 'orbit'));
        assert.equal(orbit, true, `the spark circles in ${name}`);
      }
      const pill = await box(page, '.pill');
      assert.deepEqual([name, pill.width, pill.height, pill.opacity], [name, width, height, 1]);
      assert.equal(pill.shadow, 'rgba(0, 0, 0, 0.35) 0px 10px 30px 0px');
      assert.equal(pill.background, 'rgb(0, 0, 0)');
      await page.screenshot({ path: join(results, `island-${name}.png`), omitBackground: true });
    }

    // Something moves while a stage is shown: the orbit in listening and
    // thinking, the fade and size transitions after each change.
    const texts = await page.locator('.pill').textContent();
    assert.equal(texts, 'Erreur du serveur (503).');

    // The error stays up until its reset time has passed, then the pill
    // shrinks back to idle.
    await page.clock.runFor(ERROR_RESET_MS - 1);
    assert.equal(await page.locator('.pill').getAttribute('data-state'), 'error');
    await page.clock.runFor(1);
    assert.equal(await page.locator('.pill').getAttribute('data-state'), 'idle');
    await settled(page, 'idle');
    const back = await box(page, '.pill');
    assert.deepEqual([back.width, back.opacity], [0, 0]);
    // Back to idle, once the shrinking is over nothing on the page moves.
    assert.equal(await page.evaluate(() => document.getAnimations().length), 0, 'nothing moves once idle again');
    await page.screenshot({ path: join(results, 'island-idle.png'), omitBackground: true });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it('draws nothing between levels while listening: the spark moves on with each level', async () => {
    const { page } = await openIsland({ state: snapshot() });
    await show(page, ev('listening'));
    await levels(page, [0.2, 0.6]);
    // Nothing runs frames of its own: no transition, and the orbit paused.
    const running = await page.evaluate(() =>
      document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName ?? a.transitionProperty),
    );
    assert.deepEqual(running, []);
    const orbit = () => page.evaluate(() => document.getAnimations().find((a) => a.animationName === 'orbit')?.currentTime ?? null);
    const before = await orbit();
    assert.notEqual(before, null, 'the spark has its orbit');
    await page.clock.runFor(1000);
    assert.equal(await orbit(), before, 'without a level the spark waits');
    await levels(page, [0.4]);
    const after = await orbit();
    assert.ok(Math.abs(((after - before + 3200) % 3200) - 1000) < 50, `a level moves the spark on by the time passed: ${before} -> ${after}`);
    // Out of listening the orbit runs by itself again.
    await show(page, ev('thinking', { label: 'Transcription…' }));
    assert.equal(await page.evaluate(() => document.getAnimations().find((a) => a.animationName === 'orbit')?.playState), 'running');
    await page.close();
  });

  it('draws the level bars with the heights of the levels', async () => {
    const { page } = await openIsland({ state: snapshot() });
    await show(page, ev('listening'));
    await levels(page, [0, 1]);
    const heights = await page.locator('.bar').evaluateAll((bars) => bars.map((b) => b.getBoundingClientRect().height));
    assert.equal(heights.length, 18);
    assert.deepEqual(heights.slice(-3), [5, 6, 30]);
    const bars = await box(page, '.bars');
    assert.equal(bars.height, 30);
    await page.close();
  });
});
