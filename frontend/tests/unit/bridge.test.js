import { describe, expect, it, vi } from 'vitest';
import { invoke, listen, setTransport } from '../../src/bridge.js';

// The reason a call was rejected with; every failed call rejects with an Error
// whose message is the text the page shows.
async function rejection(promise) {
  try {
    await promise;
  } catch (reason) {
    expect(reason).toBeInstanceOf(Error);
    return reason.message;
  }
  throw new Error('the call did not fail');
}

describe('bridge', () => {
  it('posts the command envelope to the native handler and resolves with the value', async () => {
    const posted = [];
    window.webkit = {
      messageHandlers: {
        oryn: {
          postMessage: (text) => {
            posted.push(JSON.parse(text));
            const { id } = JSON.parse(text);
            return Promise.resolve(JSON.stringify({ id, ok: true, value: { signedIn: false } }));
          },
        },
      },
    };
    try {
      await expect(invoke('app_state')).resolves.toEqual({ signedIn: false });
      await expect(invoke('history', { q: 'a b' })).resolves.toEqual({ signedIn: false });
      expect(posted[0]).toMatchObject({ cmd: 'app_state', args: {} });
      expect(posted[1]).toMatchObject({ cmd: 'history', args: { q: 'a b' } });
      expect(typeof posted[0].id).toBe('number');
      expect(posted[1].id).not.toBe(posted[0].id);
    } finally {
      delete window.webkit;
    }
  });

  it('rejects with an Error carrying the error text of a failed reply', async () => {
    setTransport(async (text) => JSON.stringify({ id: JSON.parse(text).id, ok: false, error: 'E-mail ou mot de passe incorrect.' }));
    expect(await rejection(invoke('sign_in', { email: 'a', password: 'b' }))).toBe('E-mail ou mot de passe incorrect.');
  });

  it('rejects with an Error carrying the reason when the transport itself fails', async () => {
    setTransport(() => Promise.reject(new Error('handler gone')));
    expect(await rejection(invoke('app_state'))).toBe('handler gone');
  });

  it('rejects without a native handler instead of throwing synchronously', async () => {
    setTransport(null);
    expect(await rejection(invoke('app_state'))).toMatch(/oryn/);
  });

  it('turns a null value into null and an unreadable reply into a rejection', async () => {
    setTransport(async (text) => JSON.stringify({ id: JSON.parse(text).id, ok: true, value: null }));
    await expect(invoke('open_oryn')).resolves.toBeNull();
    setTransport(async () => 'not json');
    expect(await rejection(invoke('open_oryn'))).toMatch(/unreadable/);
  });

  it('dispatches native events to listeners until they unsubscribe', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const offFirst = await listen('open-tab', first);
    const offSecond = await listen('open-tab', second);
    window.__ORYN__.emit('open-tab', 'history');
    window.__ORYN__.emit('island', { state: 'idle' });
    offFirst();
    window.__ORYN__.emit('open-tab', 'settings');
    offSecond();
    expect(first.mock.calls).toEqual([['history']]);
    expect(second.mock.calls).toEqual([['history'], ['settings']]);
  });

  it('keeps delivering to other listeners when one throws', async () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    const offBad = await listen('level', () => {
      throw new Error('boom');
    });
    const offGood = await listen('level', after);
    window.__ORYN__.emit('level', 0.5);
    offBad();
    offGood();
    quiet.mockRestore();
    expect(after).toHaveBeenCalledWith(0.5);
  });
});
