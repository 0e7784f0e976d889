import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import { ShortcutPicker } from './ShortcutPicker.jsx';

function Switch({ label, on, onToggle }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={on ? 'switch on' : 'switch'}
      onClick={onToggle}
    >
      <span className="knob" />
    </button>
  );
}

function Row({ label, hint, children }) {
  return (
    <div className="row">
      <div className="row-text">
        <div className="row-label">{label}</div>
        {hint && <div className="row-hint">{hint}</div>}
      </div>
      <div className="row-control">{children}</div>
    </div>
  );
}

function Group({ title, children, after }) {
  return (
    <section className="group">
      <h2 className="group-heading">{title}</h2>
      <div className="card">{children}</div>
      {after}
    </section>
  );
}

const CONFIRM_MS = 1500;

export function SettingsView({ info, refresh }) {
  const [error, setError] = useState(null);
  const [confirmation, setConfirmation] = useState(null);
  const [update, setUpdate] = useState(null);
  const timers = useRef(new Set());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const settings = info.settings ?? {};

  async function save(key, value) {
    setError(null);
    try {
      await invoke('save_settings', { next: { ...settings, [key]: value } });
    } catch (reason) {
      setError(String(reason));
      return;
    }
    setConfirmation('Enregistré');
    // Each save schedules its own removal; a later save does not extend it.
    const t = setTimeout(() => {
      timers.current.delete(t);
      setConfirmation(null);
    }, CONFIRM_MS);
    timers.current.add(t);
    refresh();
  }

  async function checkUpdate() {
    let version;
    try {
      version = await invoke('check_update');
    } catch (reason) {
      setUpdate(`Vérification impossible : ${reason}`);
      return;
    }
    if (version === null || version === undefined) {
      setUpdate('Oryn est à jour.');
      return;
    }
    setUpdate(`Version ${version} disponible, installation…`);
    try {
      await invoke('install_update');
    } catch (reason) {
      setUpdate(`Vérification impossible : ${reason}`);
    }
  }

  async function signOut() {
    try {
      await invoke('sign_out');
    } catch {
      return;
    }
    refresh();
  }

  const mode = settings.mode;
  const account = typeof settings.name === 'string' && settings.name !== '' ? settings.name : settings.email ?? '';

  return (
    <div className="settings selectable">
      <Group
        title="Dictée"
        after={
          <p className="group-note">
            Dicte un texte, ou demande quelque chose : « rédige un email à Lorvan pour relancer le devis ». Le résultat est
            collé, copié, et gardé dans ta mémoire Oryn.
          </p>
        }
      >
        <Row
          label="Raccourci"
          hint="Clique puis tape une combinaison, ou choisis une touche à maintenir seule (comme ⌘ droite)."
        >
          <ShortcutPicker shortcut={settings.shortcut ?? ''} onPick={(text) => save('shortcut', text)} />
        </Row>
        <Row
          label="Mode"
          hint={
            mode === 'hold' ? 'Tu parles tant que tu maintiens le raccourci.' : 'Un appui pour commencer, un autre pour arrêter.'
          }
        >
          <div className="segments" role="group" aria-label="Mode">
            <button
              type="button"
              className={mode === 'hold' ? 'segment pressed' : 'segment'}
              aria-pressed={mode === 'hold'}
              onClick={() => save('mode', 'hold')}
            >
              Maintenir pour parler
            </button>
            <button
              type="button"
              className={mode === 'toggle' ? 'segment pressed' : 'segment'}
              aria-pressed={mode === 'toggle'}
              onClick={() => save('mode', 'toggle')}
            >
              Appuyer pour démarrer
            </button>
          </div>
        </Row>
        <Row
          label="Utiliser le texte sélectionné"
          hint="Sélectionne un email puis dis « réponds-lui que je ne peux pas jeudi »."
        >
          <Switch
            label="Utiliser le texte sélectionné"
            on={settings.useSelection === true}
            onToggle={() => save('useSelection', !settings.useSelection)}
          />
        </Row>
        <Row label="Sons" hint="Un son discret au début et à la fin de l’écoute.">
          <Switch label="Sons" on={settings.sounds === true} onToggle={() => save('sounds', !settings.sounds)} />
        </Row>
      </Group>

      <Group title="Ordinateur">
        <Row label="Ouvrir Oryn au démarrage">
          <Switch
            label="Ouvrir Oryn au démarrage"
            on={settings.autostart === true}
            onToggle={() => save('autostart', !settings.autostart)}
          />
        </Row>
        <Row label={`Version ${info.version ?? ''}`} hint={update}>
          <button type="button" className="button" onClick={checkUpdate}>
            Rechercher une mise à jour
          </button>
        </Row>
      </Group>

      <Group title="Compte">
        <Row label={account} hint={settings.email ?? ''}>
          <button type="button" className="button danger" onClick={signOut}>
            Se déconnecter
          </button>
        </Row>
      </Group>

      {/* The messages answer a control anywhere on the page, so they stay
          at the bottom of the view however far it is scrolled; their room
          is kept while they are absent, so nothing moves when they come. */}
      <div className={error !== null || confirmation !== null ? 'messages shown' : 'messages'}>
        {error !== null && (
          <p className="error-line" role="alert">
            {error}
          </p>
        )}
        {confirmation !== null && <p className="confirmation">{confirmation}</p>}
      </div>
    </div>
  );
}
