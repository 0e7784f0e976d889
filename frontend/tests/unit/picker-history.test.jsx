import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { App } from '../../src/main/App.jsx';
import { deferred, installFakeBridge, snapshot } from './fakeBridge.js';
import { advance, settle } from './helpers.js';

const TIMERS = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'];

beforeEach(() => {
  vi.useFakeTimers({ toFake: TIMERS });
});

afterEach(() => {
  vi.useRealTimers();
});

async function start(handlers = {}, overrides = {}) {
  const bridge = installFakeBridge({
    app_state: () => snapshot(overrides),
    save_settings: ({ next }) => next,
    history: () => [],
    copy_text: () => true,
    ...handlers,
  });
  render(<App />);
  await settle();
  return bridge;
}

const RECORDING = 'Tape ta combinaison ou une touche seule…';

function down(code, key, mods = {}) {
  return fireEvent.keyDown(window, { code, key, ...mods });
}

function up(code, key, mods = {}) {
  return fireEvent.keyUp(window, { code, key, ...mods });
}

describe('shortcut picker', () => {
  async function record() {
    const bridge = await start();
    fireEvent.click(screen.getByRole('button', { name: 'Ctrl + Maj + Espace' }));
    expect(screen.getByRole('button', { name: RECORDING })).toBeTruthy();
    return bridge;
  }

  const saved = (bridge) => bridge.callsOf('save_settings').map((c) => c.args.next.shortcut);
  const stillRecording = () => screen.queryByRole('button', { name: RECORDING }) !== null;

  it.each([
    ['ControlRight pressed and released alone', () => { down('ControlRight', 'Control', { ctrlKey: true }); up('ControlRight', 'Control'); }, ['Solo:ControlRight'], false],
    ['ControlRight held, then D', () => { down('ControlRight', 'Control', { ctrlKey: true }); down('KeyD', 'd', { ctrlKey: true }); up('KeyD', 'd', { ctrlKey: true }); up('ControlRight', 'Control'); }, ['Control+KeyD'], false],
    ['ShiftLeft alone', () => { down('ShiftLeft', 'Shift', { shiftKey: true }); up('ShiftLeft', 'Shift'); }, [], true],
    ['F9 alone', () => { down('F9', 'F9'); }, ['F9'], false],
    ['a lone letter', () => { down('KeyA', 'a'); up('KeyA', 'a'); }, [], true],
    ['Escape', () => { down('Escape', 'Escape'); }, [], false],
    ['AltRight released after another key', () => { down('AltRight', 'AltGraph'); down('KeyQ', 'q'); up('KeyQ', 'q'); up('AltRight', 'AltGraph'); }, [], true],
    ['ShiftRight alone', () => { down('ShiftRight', 'Shift', { shiftKey: true }); up('ShiftRight', 'Shift'); }, ['Solo:ShiftRight'], false],
    // WebKitGTK names the Super keys OSLeft and OSRight, with the key value
    // "Super", and leaves metaKey unset even while one is held.
    ['right Super alone, as WebKitGTK reports it', () => { down('OSRight', 'Super'); up('OSRight', 'Super'); }, ['Solo:MetaRight'], false],
    ['left Super held, then J, as WebKitGTK reports it', () => { down('OSLeft', 'Super'); down('KeyJ', 'j'); up('KeyJ', 'j'); up('OSLeft', 'Super'); }, ['Super+KeyJ'], false],
    ['right Super held, then J, as WebKitGTK reports it', () => { down('OSRight', 'Super'); down('KeyJ', 'j'); up('KeyJ', 'j'); up('OSRight', 'Super'); }, ['Super+KeyJ'], false],
    ['left Super pressed and released, then J alone', () => { down('OSLeft', 'Super'); up('OSLeft', 'Super'); down('KeyJ', 'j'); }, [], true],
    ['right Super alone, as browsers report it', () => { down('MetaRight', 'Meta', { metaKey: true }); up('MetaRight', 'Meta'); }, ['Solo:MetaRight'], false],
    ['left Super held, then J, as browsers report it', () => { down('MetaLeft', 'Meta', { metaKey: true }); down('KeyJ', 'j', { metaKey: true }); }, ['Super+KeyJ'], false],
  ])('%s', async (_, keys, shortcuts, recordingAfter) => {
    const bridge = await record();
    keys();
    await settle();
    expect(saved(bridge)).toEqual(shortcuts);
    expect(stillRecording()).toBe(recordingAfter);
  });

  it('prevents the default action of key presses while recording, and only then', async () => {
    await record();
    expect(down('KeyA', 'a')).toBe(false);
    down('Escape', 'Escape');
    await settle();
    expect(down('KeyA', 'a')).toBe(true);
  });

  it('watches keys before handlers of the page itself', async () => {
    await record();
    const inner = vi.fn((e) => e.stopPropagation());
    const cap = screen.getByRole('button', { name: RECORDING });
    cap.addEventListener('keydown', inner);
    fireEvent.keyDown(cap, { code: 'F9', key: 'F9' });
    await settle();
    expect(inner).toHaveBeenCalled();
    expect(stillRecording()).toBe(false);
  });

  it('a second click on the key cap ends recording without a change', async () => {
    const bridge = await record();
    fireEvent.click(screen.getByRole('button', { name: RECORDING }));
    down('F9', 'F9');
    await settle();
    expect(bridge.callsOf('save_settings')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'Ctrl + Maj + Espace' })).toBeTruthy();
  });
});

describe('history view', () => {
  const items = [
    { id: 'a', text: 'Bonjour\nà tous', at: 0, app: 'Firefox', mode: 'dictation', title: '' },
    { id: 'b', text: 'Réponse rédigée', at: 0, app: '', mode: 'command', title: '' },
    { id: 'c', text: 'Relance', at: 0, mode: 'command', title: 'Relance du devis' },
  ];

  async function openHistory(handlers) {
    const bridge = await start(handlers);
    fireEvent.click(screen.getByRole('tab', { name: 'Historique' }));
    return bridge;
  }

  it('loads 200 ms after it is shown, showing nothing before the first reply', async () => {
    const bridge = await openHistory();
    await advance(199);
    expect(bridge.callsOf('history')).toHaveLength(0);
    expect(screen.queryByText(/Tes dictées/)).toBeNull();
    await advance(1);
    expect(bridge.callsOf('history')).toEqual([{ cmd: 'history', args: { q: '' } }]);
    expect(screen.getByText('Tes dictées apparaîtront ici. Maintiens ton raccourci et parle.')).toBeTruthy();
  });

  it('restarts the 200 ms delay on each change and sends the text as typed', async () => {
    const bridge = await openHistory();
    const search = screen.getByPlaceholderText('Chercher dans tes dictées');
    fireEvent.change(search, { target: { value: 'r' } });
    await advance(150);
    fireEvent.change(search, { target: { value: 're ' } });
    await advance(150);
    fireEvent.change(search, { target: { value: '   ' } });
    await advance(199);
    expect(bridge.callsOf('history')).toHaveLength(0);
    await advance(1);
    expect(bridge.callsOf('history')).toEqual([{ cmd: 'history', args: { q: '   ' } }]);
    // Spaces alone still count as a search.
    expect(screen.getByText('Aucune dictée ne correspond.')).toBeTruthy();
  });

  it('reloads at once with the current text on "history-updated", only while shown', async () => {
    const bridge = await openHistory();
    fireEvent.change(screen.getByPlaceholderText('Chercher dans tes dictées'), { target: { value: 'devis' } });
    await advance(200);
    expect(bridge.callsOf('history')).toHaveLength(1);
    act(() => bridge.emit('history-updated', null));
    await settle();
    expect(bridge.callsOf('history')).toEqual([
      { cmd: 'history', args: { q: 'devis' } },
      { cmd: 'history', args: { q: 'devis' } },
    ]);
    fireEvent.click(screen.getByRole('tab', { name: 'Réglages' }));
    act(() => bridge.emit('history-updated', null));
    await advance(500);
    expect(bridge.callsOf('history')).toHaveLength(2);
  });

  it('starts afresh on each switch: empty search and no list until the reply', async () => {
    const bridge = await openHistory({ history: () => items });
    fireEvent.change(screen.getByPlaceholderText('Chercher dans tes dictées'), { target: { value: 'x' } });
    await advance(200);
    expect(screen.getByText('Relance')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Réglages' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Historique' }));
    expect(screen.getByPlaceholderText('Chercher dans tes dictées').value).toBe('');
    expect(screen.queryByText('Relance')).toBeNull();
    await advance(200);
    expect(bridge.callsOf('history').at(-1)).toEqual({ cmd: 'history', args: { q: '' } });
  });

  it('shows details, tags and texts in the order of the reply', async () => {
    await openHistory({ history: () => items });
    await advance(200);
    const rows = [...document.querySelectorAll('.history-item')];
    expect(rows).toHaveLength(3);
    const details = rows.map((r) => [...r.querySelector('.details').children].map((c) => c.textContent));
    // "at" 0 shows no date; an empty command title reads "Demande".
    expect(details).toEqual([['· Firefox'], ['Demande'], ['Relance du devis']]);
    expect(rows[0].querySelector('.history-text').textContent).toBe('Bonjour\nà tous');
    expect(rows[0].querySelector('.history-text').getAttribute('title')).toBe('Cliquer pour copier');
    expect(rows[2].querySelector('.tag')).not.toBeNull();
    expect(rows[0].querySelector('.tag')).toBeNull();
  });

  it('shows the date text of a stamped item', async () => {
    // The page takes "today" from the clock, fixed here at a known moment:
    // the item falls on that day whenever the test runs.
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: [...TIMERS, 'Date'], now: new Date(2026, 4, 20, 14, 30) });
    const at = new Date(2026, 4, 20, 8, 7);
    await openHistory({ history: () => [{ text: 't', at: at.getTime(), app: 'Mail', mode: 'dictation', title: '' }] });
    await advance(200);
    const parts = [...document.querySelector('.details').children].map((c) => c.textContent);
    expect(parts).toEqual(['Aujourd’hui, 08:07', '· Mail']);
  });

  it('copies an item and marks only the last copied one "Copié" for 1,400 ms', async () => {
    const bridge = await openHistory({ history: () => items });
    await advance(200);
    const buttons = () => [...document.querySelectorAll('.history-item .button')].map((b) => b.textContent);
    fireEvent.click(screen.getAllByRole('button', { name: 'Recopier' })[0]);
    await settle();
    expect(buttons()).toEqual(['Copié', 'Recopier', 'Recopier']);
    await advance(700);
    fireEvent.click(screen.getByText('Relance'));
    await settle();
    expect(buttons()).toEqual(['Recopier', 'Recopier', 'Copié']);
    expect(bridge.callsOf('copy_text').map((c) => c.args.text)).toEqual(['Bonjour\nà tous', 'Relance']);
    await advance(1399);
    expect(buttons()).toEqual(['Recopier', 'Recopier', 'Copié']);
    await advance(1);
    expect(buttons()).toEqual(['Recopier', 'Recopier', 'Recopier']);
  });

  it('waits for copy_text to answer before showing "Copié", whatever the reply', async () => {
    const reply = deferred();
    await openHistory({ history: () => items, copy_text: () => reply.promise });
    await advance(200);
    fireEvent.click(screen.getAllByRole('button', { name: 'Recopier' })[1]);
    await settle();
    expect(screen.queryByText('Copié')).toBeNull();
    reply.resolve(false);
    await settle();
    expect(screen.getByText('Copié')).toBeTruthy();
  });

  it('keeps the list when history fails, and a stale reply does not replace a newer one', async () => {
    const first = deferred();
    const second = deferred();
    const replies = [first, second];
    const bridge = await openHistory({ history: () => replies.shift().promise });
    await advance(200);
    act(() => bridge.emit('history-updated', null));
    second.resolve([items[2]]);
    await settle();
    first.resolve(items);
    await settle();
    expect(document.querySelectorAll('.history-item')).toHaveLength(1);
    bridge.on('history', () => {
      throw 'failed';
    });
    act(() => bridge.emit('history-updated', null));
    await settle();
    expect(document.querySelectorAll('.history-item')).toHaveLength(1);
  });
});
