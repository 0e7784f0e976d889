import { describe, expect, it, vi } from 'vitest';
import { invoke, listen, setTransport } from '../../src/bridge.js';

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

  it('rejects with the error text of a failed reply', async () => {
    setTransport(async (text) => JSON.stringify({ id: JSON.parse(text).id, ok: false, error: 'E-mail ou mot de passe incorrect.' }));
    await expect(invoke('sign_in', { email: 'a', password: 'b' })).rejects.toBe('E-mail ou mot de passe incorrect.');
  });

  it('rejects with a text when the transport itself fails', async () => {
    setTransport(() => Promise.reject(new Error('handler gone')));
    await expect(invoke('app_state')).rejects.toBe('handler gone');
  });

  it('rejects without a native handler instead of throwing synchronously', async () => {
    setTransport(null);
    await expect(invoke('app_state')).rejects.toMatch(/oryn/);
  });

  it('turns a null value into null and an unreadable reply into a rejection', async () => {
    setTransport(async (text) => JSON.stringify({ id: JSON.parse(text).id, ok: true, value: null }));
    await expect(invoke('open_oryn')).resolves.toBeNull();
    setTransport(async () => 'not json');
    await expect(invoke('open_oryn')).rejects.toMatch(/unreadable/);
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
