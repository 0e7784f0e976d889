import { invoke } from '../bridge.js';
import { Group, Row } from './SettingsLayout.jsx';
import { ShortcutRow } from './ShortcutRow.jsx';
import { ModeRow, SwitchRow } from './SwitchRows.jsx';
import { UpdateRow } from './UpdateRow.jsx';
import { useSettingsSave } from './useSettingsSave.js';

function AccountRow({ settings, refresh }) {
  async function signOut() {
    try {
      await invoke('sign_out');
    } catch {
      return;
    }
    refresh();
  }

  const account = typeof settings.name === 'string' && settings.name !== '' ? settings.name : settings.email ?? '';
  return (
    <Row label={account} hint={settings.email ?? ''}>
      <button type="button" className="button danger" onClick={signOut}>
        Se déconnecter
      </button>
    </Row>
  );
}

export function SettingsView({ info, refresh, saveSettings }) {
  const { save, error, confirmation } = useSettingsSave(saveSettings, refresh);
  const settings = info.settings ?? {};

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
        <ShortcutRow shortcut={settings.shortcut ?? ''} save={save} />
        <ModeRow mode={settings.mode} save={save} />
        <SwitchRow
          label="Utiliser le texte sélectionné"
          hint="Sélectionne un email puis dis « réponds-lui que je ne peux pas jeudi »."
          field="useSelection"
          settings={settings}
          save={save}
        />
        <SwitchRow
          label="Sons"
          hint="Un son discret au début et à la fin de l’écoute."
          field="sounds"
          settings={settings}
          save={save}
        />
      </Group>

      <Group title="Ordinateur">
        <SwitchRow label="Ouvrir Oryn au démarrage" field="autostart" settings={settings} save={save} />
        <UpdateRow version={info.version} />
      </Group>

      <Group title="Compte">
        <AccountRow settings={settings} refresh={refresh} />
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
