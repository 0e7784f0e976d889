import { useState } from 'react';
import { invoke } from '../bridge.js';
import { Row } from './SettingsLayout.jsx';

// The running version and the update check. A version found is installed at
// once; once the installer has started the program ends, so a successful
// install never answers. The button stays usable during the check.
export function UpdateRow({ version }) {
  const [update, setUpdate] = useState(null);

  async function checkUpdate() {
    let found;
    try {
      found = await invoke('check_update');
    } catch (reason) {
      setUpdate(`Vérification impossible : ${reason.message}`);
      return;
    }
    if (found === null || found === undefined) {
      setUpdate('Oryn est à jour.');
      return;
    }
    setUpdate(`Version ${found} disponible, installation…`);
    try {
      await invoke('install_update');
    } catch (reason) {
      setUpdate(`Vérification impossible : ${reason.message}`);
    }
  }

  return (
    <Row label={`Version ${version ?? ''}`} hint={update}>
      <button type="button" className="button" onClick={checkUpdate}>
        Rechercher une mise à jour
      </button>
    </Row>
  );
}
