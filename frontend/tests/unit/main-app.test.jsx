import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { App } from '../../src/main/App.jsx';
import { deferred, installFakeBridge, snapshot } from './fakeBridge.js';
import { advance, settle } from './helpers.js';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});

afterEach(() => {
  vi.useRealTimers();
});

async function startSignedIn(overrides = {}, settings = {}) {
  let current = snapshot(overrides, settings);
  const bridge = installFakeBridge({
    app_state: () => current,
    save_settings: ({ next }) => next,
    history: () => [],
  });
  const setState = (next) => {
    current = next;
  };
  render(<App />);
  await settle();
  return { bridge, setState };
}

describe('refresh', () => {
  it('shows nothing before the first reply, then the sign-in screen when signed out', async () => {
    const reply = deferred();
    installFakeBridge({ app_state: () => reply.promise });
    const { container } = render(<App />);
    await settle();
    expect(container.innerHTML).toBe('');
    reply.resolve(snapshot({ signedIn: false }));
    await settle();
    expect(screen.getByRole('button', { name: 'Se connecter' })).toBeTruthy();
    expect(screen.queryByRole('tab', { name: 'Réglages' })).toBeNull();
  });

  it('refreshes on start and each time the window gains the focus', async () => {
    const { bridge } = await startSignedIn();
    expect(bridge.callsOf('app_state')).toHaveLength(1);
    fireEvent.focus(window);
    fireEvent.focus(window);
    await settle();
    expect(bridge.callsOf('app_state')).toHaveLength(3);
  });

  it('follows the tab of a snapshot, any value other than "history" meaning the settings', async () => {
    const { setState } = await startSignedIn({ tab: 'history' });
    expect(screen.getByRole('tab', { name: 'Historique' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByPlaceholderText('Chercher dans tes dictées')).toBeTruthy();

    setState(snapshot({ tab: 'whatever' }));
    fireEvent.focus(window);
    await settle();
    expect(screen.getByRole('tab', { name: 'Réglages' }).getAttribute('aria-selected')).toBe('true');

    // A null or empty tab leaves the chosen tab alone.
    fireEvent.click(screen.getByRole('tab', { name: 'Historique' }));
    setState(snapshot({ tab: '' }));
    fireEvent.focus(window);
    await settle();
    expect(screen.getByRole('tab', { name: 'Historique' }).getAttribute('aria-selected')).toBe('true');
  });

  it('switches to the history at once on "open-tab" and keeps it through the refresh', async () => {
    const reply = deferred();
    const { bridge } = await startSignedIn();
    expect(screen.getByText('Raccourci')).toBeTruthy();
    bridge.on('app_state', () => reply.promise);
    act(() => bridge.emit('open-tab', 'history'));
    expect(screen.getByRole('tab', { name: 'Historique' }).getAttribute('aria-selected')).toBe('true');
    expect(bridge.callsOf('app_state')).toHaveLength(2);
    reply.resolve(snapshot({ tab: null }));
    await settle();
    expect(screen.getByRole('tab', { name: 'Historique' }).getAttribute('aria-selected')).toBe('true');

    act(() => bridge.emit('open-tab', 'bogus'));
    await settle();
    expect(screen.getByRole('tab', { name: 'Réglages' }).getAttribute('aria-selected')).toBe('true');
  });

  it('keeps what it shows when app_state fails', async () => {
    const { bridge } = await startSignedIn();
    bridge.on('app_state', () => {
      throw 'broken';
    });
    fireEvent.focus(window);
    await settle();
    expect(screen.getByText('Raccourci')).toBeTruthy();
  });

  it('opens the web page without waiting for or showing its result', async () => {
    const { bridge } = await startSignedIn();
    bridge.on('open_oryn', () => {
      throw 'ignored';
    });
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir Oryn' }));
    await settle();
    expect(bridge.callsOf('open_oryn')).toEqual([{ cmd: 'open_oryn', args: {} }]);
    expect(screen.queryByText('ignored')).toBeNull();
  });
});

describe('sign-in', () => {
  function fill(email, password) {
    fireEvent.change(screen.getByLabelText('E-mail'), { target: { value: email } });
    fireEvent.change(screen.getByLabelText('Mot de passe'), { target: { value: password } });
  }

  it('offers required, autocompleting fields and focuses the e-mail', async () => {
    installFakeBridge({ app_state: () => snapshot({ signedIn: false }) });
    render(<App />);
    await settle();
    const email = screen.getByLabelText('E-mail');
    const password = screen.getByLabelText('Mot de passe');
    expect(email.type).toBe('email');
    expect(email.required && password.required).toBe(true);
    expect(email.getAttribute('autocomplete')).toBe('username');
    expect(password.getAttribute('autocomplete')).toBe('current-password');
    expect(password.type).toBe('password');
    expect(document.activeElement).toBe(email);
    expect(screen.getByText(/Maintiens ton raccourci, parle, relâche : tes mots s’écrivent là où est ton curseur\./)).toBeTruthy();
    expect(screen.getByText(/Connecte-toi avec ton compte Oryn\./)).toBeTruthy();
  });

  it('does not send the form while a field is empty', async () => {
    const bridge = installFakeBridge({ app_state: () => snapshot({ signedIn: false }), sign_in: () => ({}) });
    render(<App />);
    await settle();
    fill('lea@example.org', '');
    fireEvent.submit(screen.getByRole('button', { name: 'Se connecter' }).form);
    fill('', 'secret');
    fireEvent.submit(screen.getByRole('button', { name: 'Se connecter' }).form);
    await settle();
    expect(bridge.callsOf('sign_in')).toHaveLength(0);
  });

  it.each([
    ['', 'secret', 'Saisis ton e-mail.', 'E-mail'],
    ['lea@', 'secret', 'Cette adresse e-mail n’est pas valide.', 'E-mail'],
    ['lea@example.org', '', 'Saisis ton mot de passe.', 'Mot de passe'],
  ])('checks the fields itself, in French: %j and %j', async (email, password, message, field) => {
    const bridge = installFakeBridge({ app_state: () => snapshot({ signedIn: false }), sign_in: () => ({}) });
    render(<App />);
    await settle();
    const form = screen.getByRole('button', { name: 'Se connecter' }).form;
    expect(form.noValidate).toBe(true);
    fill(email, password);
    fireEvent.submit(form);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(document.activeElement).toBe(screen.getByLabelText(field));
    expect(screen.getByLabelText(field).getAttribute('aria-invalid')).toBe('true');
    expect(bridge.callsOf('sign_in')).toHaveLength(0);
  });

  it('shows "Connexion…" while busy, then the error and the enabled button again', async () => {
    const reply = deferred();
    const bridge = installFakeBridge({ app_state: () => snapshot({ signedIn: false }), sign_in: () => reply.promise });
    render(<App />);
    await settle();
    fill('lea@example.org', 'wrong');
    fireEvent.click(screen.getByRole('button', { name: 'Se connecter' }));
    await settle();
    const busy = screen.getByRole('button', { name: 'Connexion…' });
    expect(busy.disabled).toBe(true);
    expect(bridge.callsOf('sign_in')).toEqual([{ cmd: 'sign_in', args: { email: 'lea@example.org', password: 'wrong' } }]);

    reply.reject('E-mail ou mot de passe incorrect.');
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('E-mail ou mot de passe incorrect.');
    const again = screen.getByRole('button', { name: 'Se connecter' });
    expect(again.disabled).toBe(false);
    expect(screen.getByLabelText('E-mail').value).toBe('lea@example.org');
  });

  it('clears the error on a new attempt and shows the tabs after success', async () => {
    let signedIn = false;
    const bridge = installFakeBridge({
      app_state: () => snapshot({ signedIn }),
      sign_in: ({ password }) => {
        if (password !== 'right') throw 'E-mail ou mot de passe incorrect.';
        signedIn = true;
        return snapshot().settings;
      },
    });
    render(<App />);
    await settle();
    fill('lea@example.org', 'wrong');
    fireEvent.click(screen.getByRole('button', { name: 'Se connecter' }));
    await settle();
    expect(screen.getByRole('alert')).toBeTruthy();
    fill('lea@example.org', 'right');
    fireEvent.click(screen.getByRole('button', { name: 'Se connecter' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await settle();
    expect(bridge.callsOf('app_state')).toHaveLength(2);
    expect(screen.getByRole('tab', { name: 'Réglages' })).toBeTruthy();
  });

  it('starts with empty fields each time the screen is shown again', async () => {
    let signedIn = false;
    installFakeBridge({
      app_state: () => snapshot({ signedIn }),
      sign_in: () => {
        signedIn = true;
        return {};
      },
      sign_out: () => {
        signedIn = false;
        return null;
      },
    });
    render(<App />);
    await settle();
    fill('lea@example.org', 'pw');
    fireEvent.click(screen.getByRole('button', { name: 'Se connecter' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Se déconnecter' }));
    await settle();
    expect(screen.getByLabelText('E-mail').value).toBe('');
    expect(screen.getByLabelText('Mot de passe').value).toBe('');
  });
});

describe('settings', () => {
  const base = snapshot().settings;

  it.each([
    ['mode toggle', () => fireEvent.click(screen.getByRole('button', { name: 'Appuyer pour démarrer' })), { mode: 'toggle' }],
    ['mode hold', () => fireEvent.click(screen.getByRole('button', { name: 'Maintenir pour parler' })), { mode: 'hold' }],
    ['selection', () => fireEvent.click(screen.getByRole('switch', { name: 'Utiliser le texte sélectionné' })), { useSelection: true }],
    ['sounds', () => fireEvent.click(screen.getByRole('switch', { name: 'Sons' })), { sounds: false }],
    ['autostart', () => fireEvent.click(screen.getByRole('switch', { name: 'Ouvrir Oryn au démarrage' })), { autostart: true }],
    ['chip Ctrl droite', () => fireEvent.click(screen.getByRole('button', { name: 'Ctrl droite' })), { shortcut: 'Solo:ControlRight' }],
    ['chip Alt Gr', () => fireEvent.click(screen.getByRole('button', { name: 'Alt Gr' })), { shortcut: 'Solo:AltRight' }],
    ['chip Win droite', () => fireEvent.click(screen.getByRole('button', { name: 'Win droite' })), { shortcut: 'Solo:MetaRight' }],
  ])('%s saves the whole settings with one change', async (_, act_, change) => {
    const { bridge } = await startSignedIn();
    act_();
    await settle();
    expect(bridge.callsOf('save_settings')).toEqual([{ cmd: 'save_settings', args: { next: { ...base, ...change } } }]);
    // Each successful save is followed by a refresh.
    expect(bridge.callsOf('app_state')).toHaveLength(2);
  });

  it('sends a second quick save only once the first has answered, on top of what it stored', async () => {
    const first = deferred();
    const { bridge } = await startSignedIn();
    bridge.on('save_settings', () => first.promise);
    fireEvent.click(screen.getByRole('switch', { name: 'Sons' }));
    fireEvent.click(screen.getByRole('button', { name: 'Appuyer pour démarrer' }));
    await settle();
    expect(bridge.callsOf('save_settings')).toHaveLength(1);
    bridge.on('save_settings', ({ next }) => next);
    first.resolve({ ...base, sounds: false });
    await settle();
    expect(bridge.callsOf('save_settings').map((c) => c.args.next)).toEqual([
      { ...base, sounds: false },
      { ...base, sounds: false, mode: 'toggle' },
    ]);
  });

  it('shows the stored values: pressed mode, its hint, switches, selected chip, version and account', async () => {
    await startSignedIn({}, { mode: 'toggle', sounds: false, autostart: true, shortcut: 'Solo:AltRight', name: '' });
    expect(screen.getByRole('button', { name: 'Appuyer pour démarrer' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Maintenir pour parler' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByText('Un appui pour commencer, un autre pour arrêter.')).toBeTruthy();
    expect(screen.getByRole('switch', { name: 'Sons' }).getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('switch', { name: 'Ouvrir Oryn au démarrage' }).getAttribute('aria-checked')).toBe('true');
    // The key cap and the highlighted chip both read the solo key's label.
    expect(screen.getAllByRole('button', { name: 'Alt Gr' }).map((b) => b.className)).toEqual(['key-cap', 'chip selected']);
    expect(screen.getByRole('button', { name: 'Ctrl droite' }).className).toBe('chip');
    expect(screen.getByText('Version 1.0.4')).toBeTruthy();
    // An empty name gives way to the e-mail, which is also the hint.
    expect(screen.getAllByText('lea@example.org')).toHaveLength(2);
  });

  it('shows the hold hint and the display name', async () => {
    await startSignedIn({}, { name: 'Léa Martin', email: 'lea@example.org' });
    expect(screen.getByText('Tu parles tant que tu maintiens le raccourci.')).toBeTruthy();
    expect(screen.getByText('Léa Martin')).toBeTruthy();
    expect(screen.getByText('Dicte un texte, ou demande quelque chose : « rédige un email à Lorvan pour relancer le devis ». Le résultat est collé, copié, et gardé dans ta mémoire Oryn.')).toBeTruthy();
  });

  it('confirms each save for 1,500 ms, a later save not extending the first timer', async () => {
    await startSignedIn();
    fireEvent.click(screen.getByRole('switch', { name: 'Sons' }));
    await settle();
    expect(screen.getByText('Enregistré')).toBeTruthy();
    await advance(1000);
    fireEvent.click(screen.getByRole('switch', { name: 'Ouvrir Oryn au démarrage' }));
    await settle();
    await advance(499);
    expect(screen.getByText('Enregistré')).toBeTruthy();
    await advance(1);
    expect(screen.queryByText('Enregistré')).toBeNull();
  });

  it('shows a refused shortcut error and keeps the previous shortcut on the key cap', async () => {
    const refusal = 'Raccourci impossible (déjà utilisé). Choisis une autre combinaison.';
    const { bridge } = await startSignedIn();
    bridge.on('save_settings', () => {
      throw refusal;
    });
    fireEvent.click(screen.getByRole('button', { name: 'Ctrl droite' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(refusal);
    expect(screen.queryByText('Enregistré')).toBeNull();
    expect(screen.getByRole('button', { name: 'Ctrl + Maj + Espace' })).toBeTruthy();
    expect(bridge.callsOf('app_state')).toHaveLength(1);

    // The next save clears the error line, and carries the shortcut that is
    // still stored, not the refused one.
    bridge.on('save_settings', ({ next }) => next);
    fireEvent.click(screen.getByRole('switch', { name: 'Sons' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(bridge.callsOf('save_settings').at(-1).args.next).toEqual({ ...snapshot().settings, sounds: false });
  });

  it('signs out, waits for it, then refreshes to the sign-in screen', async () => {
    const reply = deferred();
    const { bridge, setState } = await startSignedIn();
    bridge.on('sign_out', () => reply.promise);
    fireEvent.click(screen.getByRole('button', { name: 'Se déconnecter' }));
    await settle();
    expect(bridge.callsOf('app_state')).toHaveLength(1);
    setState(snapshot({ signedIn: false }));
    reply.resolve(null);
    await settle();
    expect(bridge.callsOf('app_state')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Se connecter' })).toBeTruthy();
  });

  it('starts the settings view afresh after a tab switch', async () => {
    const { bridge } = await startSignedIn();
    bridge.on('save_settings', () => {
      throw 'refused';
    });
    fireEvent.click(screen.getByRole('switch', { name: 'Sons' }));
    await settle();
    expect(screen.getByRole('alert')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Historique' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Réglages' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('update button', () => {
  it.each([
    ['a version installs it', { check_update: () => '1.1.0', install_update: () => null }, 'Version 1.1.0 disponible, installation…', true],
    ['nothing newer', { check_update: () => null }, 'Oryn est à jour.', false],
    ['a failed check', { check_update: () => { throw 'réseau coupé'; } }, 'Vérification impossible : réseau coupé', false],
    [
      'a failed install',
      { check_update: () => '1.1.0', install_update: () => { throw 'signature invalide'; } },
      'Vérification impossible : signature invalide',
      true,
    ],
  ])('%s', async (_, handlers, text, installs) => {
    const { bridge } = await startSignedIn();
    for (const [cmd, fn] of Object.entries(handlers)) bridge.on(cmd, fn);
    const button = screen.getByRole('button', { name: 'Rechercher une mise à jour' });
    fireEvent.click(button);
    expect(button.disabled).toBe(false);
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
    expect(bridge.callsOf('install_update')).toHaveLength(installs ? 1 : 0);
  });
});
