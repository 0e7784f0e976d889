import { useCallback, useEffect, useState } from 'react';
import { invoke, listen } from '../bridge.js';
import { Mark } from './Mark.jsx';
import { SignIn } from './SignIn.jsx';
import { SettingsView } from './SettingsView.jsx';
import { HistoryView } from './HistoryView.jsx';

const TABS = [
  ['settings', 'Réglages'],
  ['history', 'Historique'],
];

function tabName(value) {
  return value === 'history' ? 'history' : 'settings';
}

export function App() {
  const [info, setInfo] = useState(null);
  const [tab, setTab] = useState('settings');

  const refresh = useCallback(async () => {
    let snapshot;
    try {
      snapshot = await invoke('app_state');
    } catch {
      // The page keeps what it shows when the snapshot cannot be had.
      return;
    }
    if (!snapshot || typeof snapshot !== 'object') return;
    setInfo(snapshot);
    if (typeof snapshot.tab === 'string' && snapshot.tab !== '') {
      setTab(tabName(snapshot.tab));
    }
  }, []);

  useEffect(() => {
    refresh();
    const onFocus = () => refresh();
    window.addEventListener('focus', onFocus);
    let unlisten = null;
    let gone = false;
    listen('open-tab', (payload) => {
      setTab(tabName(payload));
      refresh();
    }).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
    return () => {
      gone = true;
      window.removeEventListener('focus', onFocus);
      if (unlisten) unlisten();
    };
  }, [refresh]);

  if (!info) return null;

  if (!info.signedIn) {
    return (
      <>
        <div className="drag-strip" data-drag-region="" />
        <SignIn onSignedIn={refresh} />
      </>
    );
  }

  return (
    <div className="shell">
      <div className="drag-strip" data-drag-region="" />
      <header className="top-bar">
        <div className="brand">
          <Mark size={30} />
          <h1 className="heading top-heading">Oryn</h1>
        </div>
        <nav className="tabs" role="tablist">
          {TABS.map(([name, label]) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className={tab === name ? 'tab selected' : 'tab'}
              onClick={() => setTab(name)}
            >
              {label}
            </button>
          ))}
        </nav>
        <button type="button" className="button" onClick={() => invoke('open_oryn').catch(() => {})}>
          Ouvrir Oryn
        </button>
      </header>
      <main className="view">
        {tab === 'settings' ? <SettingsView info={info} refresh={refresh} /> : <HistoryView />}
      </main>
    </div>
  );
}
