// Runs inside the page before its scripts: plays the native side of the
// bridge, with the same message and reply envelopes as the shell.
export function installFakeNative(scenario) {
  const fake = {
    calls: [],
    state: scenario.state,
    items: scenario.items ?? [],
    placement: scenario.placement ?? { notch: false, notchWidth: 0 },
    // Replies to the commands held here are worked out when the call comes,
    // as the native side does, but delivered only when the test releases
    // them, in the order of the calls: a reply that is slow on its way.
    holding: new Set(),
    held: [],
    hold(cmd) {
      fake.holding.add(cmd);
    },
    release() {
      fake.holding.clear();
      for (const deliver of fake.held.splice(0)) deliver();
    },
  };
  const handlers = {
    app_state: () => fake.state,
    sign_in: ({ password }) => {
      if (password !== scenario.password) throw 'E-mail ou mot de passe incorrect.';
      fake.state = { ...fake.state, signedIn: true };
      return fake.state.settings;
    },
    sign_out: () => {
      fake.state = { ...fake.state, signedIn: false };
      return null;
    },
    save_settings: ({ next }) => {
      if (scenario.refusedShortcut !== undefined && next.shortcut === scenario.refusedShortcut) {
        throw 'Raccourci impossible (déjà utilisé). Choisis une autre combinaison.';
      }
      fake.state = { ...fake.state, settings: { ...next } };
      return next;
    },
    history: () => fake.items,
    copy_text: () => true,
    open_oryn: () => null,
    island_ready: () => fake.placement,
    check_update: () => null,
  };
  window.__fake = fake;
  window.webkit = {
    messageHandlers: {
      oryn: {
        postMessage(text) {
          const message = JSON.parse(text);
          fake.calls.push({ cmd: message.cmd, args: message.args });
          let reply;
          try {
            const handler = handlers[message.cmd];
            if (!handler) throw `command ${message.cmd} not found`;
            reply = JSON.stringify({ id: message.id, ok: true, value: handler(message.args) ?? null });
          } catch (error) {
            reply = JSON.stringify({ id: message.id, ok: false, error: String(error) });
          }
          return new Promise((resolve) => {
            if (fake.holding.has(message.cmd)) fake.held.push(() => resolve(reply));
            else resolve(reply);
          });
        },
      },
    },
  };
}
