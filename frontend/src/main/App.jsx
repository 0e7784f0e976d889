import { useEffect } from 'react';
import { invoke } from '../bridge.js';
import { Mark } from './Mark.jsx';
import { SignIn } from './SignIn.jsx';
import { SettingsView } from './SettingsView.jsx';
import { HistoryView } from './HistoryView.jsx';
import { useAppState } from './useAppState.js';
import { useNativeEvent } from './useNativeEvent.js';

const TABS = [
  ['settings', 'Réglages'],
  ['history', 'Historique'],
];

export function App() {
  const { info, tab, showTab, refresh, saveSettings } = useAppState();

  useEffect(() => {
    refresh();
    const onFocus = () => refresh();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [refresh]);

  useNativeEvent('open-tab', (payload) => {
    showTab(payload);
    refresh();
  });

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
              onClick={() => showTab(name)}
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
        {tab === 'settings' ? (
          <SettingsView info={info} refresh={refresh} saveSettings={saveSettings} />
        ) : (
          <HistoryView />
        )}
      </main>
    </div>
  );
}
