import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { createIsland, pillGeometry, thinkingText } from '../../src/island/controller.js';
import { playChime, prepareChimes } from '../../src/island/chime.js';
import { Island } from '../../src/island/Island.jsx';

const ev = (state, extra = {}) => ({ state, label: null, preview: null, pasted: null, sound: true, placement: null, ...extra });

describe('island state', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function make() {
    const chimes = [];
    const island = createIsland({ chime: (kind) => chimes.push(kind) });
    return { island, chimes };
  }

  it.each([
    ['a recording with sounds on', [ev('listening'), ev('thinking')], ['start', 'end']],
    ['a repeated listening', [ev('listening'), ev('listening'), ev('idle')], ['start', 'end']],
    ['a dropped recording', [ev('listening'), ev('idle')], ['start', 'end']],
    ['sound off', [ev('listening', { sound: false }), ev('thinking', { sound: false })], []],
    ['sound off only at the end', [ev('listening'), ev('thinking', { sound: false })], ['start']],
    ['no listening at all', [ev('thinking'), ev('done', { sound: false }), ev('error')], []],
    ['error straight after start', [ev('idle'), ev('error')], []],
  ])('chimes for %s', (_, events, expected) => {
    const { island, chimes } = make();
    for (const e of events) island.onIsland(e);
    expect(chimes).toEqual(expected);
  });

  it('returns to idle 2,600 ms after "done" and 3,400 ms after "error"', () => {
    const { island } = make();
    island.onIsland(ev('done', { label: '', preview: 'x', pasted: true, sound: false }));
    vi.advanceTimersByTime(2599);
    expect(island.getSnapshot().shown.state).toBe('done');
    vi.advanceTimersByTime(1);
    expect(island.getSnapshot().shown).toEqual({ state: 'idle' });

    island.onIsland(ev('error', { label: 'Micro indisponible.' }));
    vi.advanceTimersByTime(3399);
    expect(island.getSnapshot().shown.state).toBe('error');
    vi.advanceTimersByTime(1);
    expect(island.getSnapshot().shown.state).toBe('idle');
  });

  it('cancels the reset on any later event, and the reset does not count as a previous state', () => {
    const { island, chimes } = make();
    island.onIsland(ev('done', { sound: false }));
    vi.advanceTimersByTime(1000);
    island.onIsland(ev('listening'));
    vi.advanceTimersByTime(5000);
    expect(island.getSnapshot().shown.state).toBe('listening');

    island.onIsland(ev('error'));
    expect(chimes).toEqual(['start', 'end']);
    vi.advanceTimersByTime(3400);
    expect(island.getSnapshot().shown.state).toBe('idle');
    // The previous state is still "error", so listening chimes again once.
    island.onIsland(ev('listening'));
    expect(chimes).toEqual(['start', 'end', 'start']);

    island.onIsland(ev('error'));
    vi.advanceTimersByTime(2000);
    island.onIsland(ev('done'));
    vi.advanceTimersByTime(2599);
    expect(island.getSnapshot().shown.state).toBe('done');
  });

  it('keeps 18 bars, floors levels at 0.06 and resets them outside listening', () => {
    const { island } = make();
    expect(island.getSnapshot().bars).toEqual(Array(18).fill(0.05));
    island.onIsland(ev('listening'));
    island.onLevel(0);
    island.onLevel(0.8);
    const bars = island.getSnapshot().bars;
    expect(bars).toHaveLength(18);
    expect(bars.slice(-2)).toEqual([0.06, 0.8]);
    expect(bars[0]).toBe(0.05);
    expect(island.getSnapshot().level).toBe(0.8);
    island.onIsland(ev('listening'));
    expect(island.getSnapshot().bars.at(-1)).toBe(0.8);
    island.onIsland(ev('thinking'));
    expect(island.getSnapshot().bars).toEqual(Array(18).fill(0.05));
  });

  it('takes a placement from an event and keeps it when absent', () => {
    const { island } = make();
    expect(island.getSnapshot().placement).toEqual({ notch: false, notchWidth: 180 });
    island.onIsland(ev('idle', { placement: { notch: false, notchWidth: 0 } }));
    island.onIsland(ev('listening'));
    expect(island.getSnapshot().placement).toEqual({ notch: false, notchWidth: 0 });
  });
});

describe('pill geometry', () => {
  it.each([
    ['idle', { notch: false, notchWidth: 0 }, { width: 0, height: 30, padding: '0px 0px 0px' }],
    ['idle', { notch: false, notchWidth: 20 }, { width: 20, height: 30, padding: '0px 10px 0px' }],
    ['idle', { notch: false, notchWidth: 180 }, { width: 180, height: 30, padding: '0px 18px 0px' }],
    ['idle', { notch: true, notchWidth: 190 }, { width: 190, height: 32, padding: '0px 18px 0px' }],
    ['listening', { notch: false, notchWidth: 0 }, { width: 340, height: 62, padding: '8px 20px 10px' }],
    ['thinking', { notch: true, notchWidth: 190 }, { width: 340, height: 88, padding: '34px 20px 10px' }],
    ['done', { notch: false, notchWidth: 0 }, { width: 420, height: 70, padding: '8px 22px 10px' }],
    ['error', { notch: true, notchWidth: 0 }, { width: 420, height: 96, padding: '34px 22px 10px' }],
  ])('%s with %o', (state, placement, expected) => {
    expect(pillGeometry(state, placement)).toEqual(expected);
  });

  it.each([
    ['Rédaction…', 'Rédaction'],
    ['Transcription…', 'Transcription'],
    ['Sans points', 'Sans points'],
    ['Deux……', 'Deux…'],
    [null, 'Transcription'],
    [undefined, 'Transcription'],
  ])('thinking label %s reads %s', (label, text) => {
    expect(thinkingText(label)).toBe(text);
  });
});

describe('chimes', () => {
  function fakeAudio({ failOn } = {}) {
    const log = [];
    const param = (name) => ({
      setValueAtTime: (v, t) => log.push([name, 'set', v, t]),
      exponentialRampToValueAtTime: (v, t) => log.push([name, 'ramp', v, t]),
    });
    class Context {
      constructor() {
        if (failOn === 'construct') throw new Error('no audio device');
        this.currentTime = 10;
        this.destination = { name: 'out' };
        log.push(['context']);
      }
      createOscillator() {
        const osc = {
          type: 'square',
          frequency: param('freq'),
          connect: (to) => log.push(['osc->', to === this.gainNode ? 'gain' : 'other']),
          start: (t) => log.push(['start', t]),
          stop: (t) => log.push(['stop', t]),
        };
        this.osc = osc;
        return osc;
      }
      createGain() {
        this.gainNode = {
          gain: param('gain'),
          connect: (to) => log.push(['gain->', to === this.destination ? 'out' : 'other']),
        };
        return this.gainNode;
      }
      close() {
        log.push(['close']);
        return failOn === 'close' ? Promise.reject(new Error('gone')) : Promise.resolve();
      }
    }
    const win = { AudioContext: Context, setTimeout: (fn, ms) => setTimeout(fn, ms) };
    return { win, log };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['start', 660, 880],
    ['end', 880, 520],
  ])('the %s chime sweeps from %i Hz to %i Hz', (kind, from, to) => {
    const { win, log } = fakeAudio();
    playChime(kind, win);
    const at = (t) => Math.round(t * 1e6) / 1e6;
    const norm = log.map((e) => e.map((x) => (typeof x === 'number' ? at(x) : x)));
    expect(norm).toEqual([
      ['context'],
      ['freq', 'set', from, 10],
      ['freq', 'ramp', to, 10.12],
      ['gain', 'set', 0.0001, 10],
      ['gain', 'ramp', 0.05, 10.02],
      ['gain', 'ramp', 0.0001, 10.18],
      ['osc->', 'gain'],
      ['gain->', 'out'],
      ['start', 10],
      ['stop', 10.2],
    ]);
    vi.advanceTimersByTime(399);
    expect(log.at(-1)).toEqual(['stop', 10.2]);
    vi.advanceTimersByTime(1);
    expect(log.at(-1)).toEqual(['close']);
  });

  it('uses a sine oscillator', () => {
    const { win } = fakeAudio();
    let made;
    const Base = win.AudioContext;
    win.AudioContext = class extends Base {
      createOscillator() {
        made = super.createOscillator();
        return made;
      }
    };
    playChime('start', win);
    expect(made.type).toBe('sine');
  });

  it('prepares the audio output with one silent sound, closed again', () => {
    const { win, log } = fakeAudio();
    prepareChimes(win);
    expect(log).toEqual([
      ['context'],
      ['gain', 'set', 0, 10],
      ['osc->', 'gain'],
      ['gain->', 'out'],
      ['start', 10],
      ['stop', 10.05],
    ]);
    vi.advanceTimersByTime(400);
    expect(log.at(-1)).toEqual(['close']);
    expect(() => prepareChimes(fakeAudio({ failOn: 'construct' }).win)).not.toThrow();
    expect(() => prepareChimes({})).not.toThrow();
  });

  it('fails silently without audio', async () => {
    expect(() => playChime('start', fakeAudio({ failOn: 'construct' }).win)).not.toThrow();
    expect(() => playChime('start', {})).not.toThrow();
    const { win, log } = fakeAudio({ failOn: 'close' });
    playChime('end', win);
    await vi.advanceTimersByTimeAsync(400);
    expect(log.at(-1)).toEqual(['close']);
  });
});

describe('island view', () => {
  function mount() {
    const island = createIsland({ chime: () => {} });
    const view = render(<Island island={island} />);
    const pill = () => view.container.querySelector('.pill');
    return { island, pill, view };
  }

  it('sizes and names the pill after the shown state', () => {
    const { island, pill } = mount();
    expect(pill().className).toBe('pill idle');
    expect(pill().style.width).toBe('180px');
    act(() => island.onIsland(ev('idle', { placement: { notch: false, notchWidth: 0 } })));
    expect(pill().style.width).toBe('0px');
    act(() => island.onIsland(ev('listening')));
    expect([pill().className, pill().style.width, pill().style.height]).toEqual(['pill listening', '340px', '62px']);
    act(() => island.onIsland(ev('error', { label: 'x', placement: { notch: true, notchWidth: 200 } })));
    expect([pill().className, pill().style.width, pill().style.height]).toEqual(['pill error notch', '420px', '96px']);
  });

  it('draws 18 level bars from the levels while listening', () => {
    const { island, view } = mount();
    act(() => island.onIsland(ev('listening')));
    act(() => island.onLevel(0));
    act(() => island.onLevel(0.5));
    const bars = [...view.container.querySelectorAll('.bar')];
    expect(bars).toHaveLength(18);
    expect(bars[0].style.height).toBe('5px');
    expect(bars[16].style.height).toBe('6px');
    expect(bars[17].style.height).toBe('17px');
    expect(Number(bars[17].style.opacity)).toBeCloseTo(0.725);
    expect(view.container.querySelector('.bars').getAttribute('aria-label')).toBe('Écoute');
  });

  it('glows the orb with the level while listening and at rest strengths otherwise', () => {
    const { island, view } = mount();
    const orb = () => view.container.querySelector('.orb');
    act(() => island.onIsland(ev('listening')));
    act(() => island.onLevel(1));
    expect(orb().style.boxShadow).toBe('0 0 36px rgba(243, 206, 149, 0.8)');
    act(() => island.onIsland(ev('thinking')));
    expect(orb().style.boxShadow).toBe('0 0 20.4px rgba(243, 206, 149, 0.47)');
    act(() => island.onIsland(ev('done', { label: '', preview: '', pasted: false })));
    expect(orb().style.boxShadow).toBe('0 0 15.2px rgba(243, 206, 149, 0.36)');
    act(() => island.onIsland(ev('error', { label: 'x' })));
    expect(orb().style.boxShadow).toBe('');
  });

  it('shows thinking text with dots cycling every 1.2 s', () => {
    vi.useFakeTimers();
    try {
      const { island, view } = mount();
      act(() => island.onIsland(ev('thinking', { label: 'Rédaction…' })));
      const line = () => view.container.querySelector('.line').textContent;
      const seen = [line()];
      for (let i = 0; i < 4; i += 1) {
        act(() => vi.advanceTimersByTime(300));
        seen.push(line());
      }
      expect(seen).toEqual(['Rédaction', 'Rédaction.', 'Rédaction..', 'Rédaction...', 'Rédaction']);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [{ label: 'Relance du devis', preview: 'Bonjour Lorvan', pasted: true }, ['Relance du devis', 'Bonjour Lorvan'], 'Collé'],
    [{ label: '', preview: 'Bonjour', pasted: false }, ['Bonjour'], 'Copié'],
    [{ label: '', preview: '', pasted: null }, [''], 'Copié'],
  ])('done %o shows its lines and status', (payload, lines, status) => {
    const { island, view } = mount();
    act(() => island.onIsland(ev('done', { sound: false, ...payload })));
    expect([...view.container.querySelectorAll('.done-text .line')].map((l) => l.textContent)).toEqual(lines);
    expect(view.container.querySelector('.status').textContent).toBe(status);
  });

  it('shows an error label unchanged', () => {
    const { island, view } = mount();
    act(() => island.onIsland(ev('error', { label: 'Erreur "grave" \\ ici' })));
    expect(view.container.querySelector('.error-text').textContent).toBe('Erreur "grave" \\ ici');
  });
});

describe('island start', () => {
  it('calls island_ready only once both subscriptions are in place, then stores the placement', async () => {
    const { connectIsland } = await import('../../src/island/connect.js');
    const { installFakeBridge, deferred } = await import('./fakeBridge.js');
    const bridgeModule = await import('../../src/bridge.js');
    const fake = installFakeBridge({ island_ready: () => ({ notch: false, notchWidth: 0 }) });
    const order = [];
    const gates = { island: deferred(), level: deferred() };
    const island = createIsland({ chime: () => {} });
    const done = connectIsland(island, {
      listen: async (name, handler) => {
        const off = await bridgeModule.listen(name, handler);
        await gates[name].promise;
        order.push(name);
        return off;
      },
      invoke: (cmd, args) => {
        order.push(cmd);
        return bridgeModule.invoke(cmd, args);
      },
    });
    gates.level.resolve();
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    expect(order).toEqual(['level']);
    gates.island.resolve();
    await done;
    expect(order).toEqual(['level', 'island', 'island_ready']);
    expect(fake.callsOf('island_ready')).toHaveLength(1);
    expect(island.getSnapshot().placement).toEqual({ notch: false, notchWidth: 0 });
    fake.emit('island', ev('listening', { sound: false }));
    fake.emit('level', 0.3);
    expect(island.getSnapshot().shown.state).toBe('listening');
    expect(island.getSnapshot().bars.at(-1)).toBe(0.3);
  });

  it('keeps the initial placement when island_ready fails', async () => {
    const { connectIsland } = await import('../../src/island/connect.js');
    const { installFakeBridge } = await import('./fakeBridge.js');
    installFakeBridge({
      island_ready: () => {
        throw 'no';
      },
    });
    const island = createIsland({ chime: () => {} });
    await connectIsland(island);
    expect(island.getSnapshot().placement).toEqual({ notch: false, notchWidth: 180 });
  });
});
