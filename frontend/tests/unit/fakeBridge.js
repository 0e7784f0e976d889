import { setTransport } from '../../src/bridge.js';

// A stand-in for the native side: it speaks the same JSON envelope as the
// shell, records every call and answers from per-command handlers. A handler
// may return a value, a promise, or throw a text to fail the call.
export function installFakeBridge(handlers = {}) {
  const calls = [];
  const table = { ...handlers };

  setTransport(async (text) => {
    const message = JSON.parse(text);
    calls.push({ cmd: message.cmd, args: message.args });
    const handler = table[message.cmd];
    if (!handler) {
      return JSON.stringify({ id: message.id, ok: false, error: `command ${message.cmd} not found` });
    }
    try {
      const value = await handler(message.args);
      return JSON.stringify({ id: message.id, ok: true, value: value === undefined ? null : value });
    } catch (error) {
      return JSON.stringify({ id: message.id, ok: false, error: String(error) });
    }
  });

  return {
    calls,
    on(cmd, handler) {
      table[cmd] = handler;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    emit(event, payload) {
      window.__ORYN__.emit(event, payload);
    },
  };
}

// A promise whose settlement the test decides.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function snapshot(overrides = {}, settings = {}) {
  return {
    signedIn: true,
    settings: {
      shortcut: 'Ctrl+Shift+Space',
      mode: 'hold',
      useSelection: false,
      sounds: true,
      autostart: false,
      email: 'lea@example.org',
      name: 'Léa',
      ...settings,
    },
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
