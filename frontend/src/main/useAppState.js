import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge.js';

function tabName(value) {
  return value === 'history' ? 'history' : 'settings';
}

// Keeps the settings of an answer when it answers a later call than the
// record kept so far.
function keepNewer(newest, call, settings) {
  if (call > newest.current.call && settings && typeof settings === 'object') {
    newest.current = { call, settings };
  }
}

// The page's view of the native state: the last snapshot, the tab shown, and
// the saving of settings.
//
// A save sends the whole record with one change, so it must start from the
// newest record the native side holds, not from the one last drawn: two
// switches flipped one right after the other would otherwise have the second
// save put the first switch back. The native side answers the page's calls in
// the order they were sent, so of two answers that carry the settings (a
// snapshot, a save's reply) the one to the later call is the newer. Saves go
// out one at a time, each once the one before has answered.
export function useAppState() {
  const [info, setInfo] = useState(null);
  const [tab, setTab] = useState('settings');
  const calls = useRef(0);
  const newest = useRef({ call: 0, settings: null });
  const saves = useRef(Promise.resolve());

  const refresh = useCallback(async () => {
    const call = ++calls.current;
    let snapshot;
    try {
      snapshot = await invoke('app_state');
    } catch {
      // The page keeps what it shows when the snapshot cannot be had.
      return;
    }
    if (!snapshot || typeof snapshot !== 'object') return;
    keepNewer(newest, call, snapshot.settings);
    setInfo(snapshot);
    if (typeof snapshot.tab === 'string' && snapshot.tab !== '') {
      setTab(tabName(snapshot.tab));
    }
  }, []);

  // Resolves to the stored record, or rejects with the native side's error.
  const saveSettings = useCallback((key, value) => {
    const turn = saves.current.then(async () => {
      const call = ++calls.current;
      const next = { ...newest.current.settings, [key]: value };
      const stored = await invoke('save_settings', { next });
      keepNewer(newest, call, stored);
      return stored;
    });
    saves.current = turn.catch(() => {});
    return turn;
  }, []);

  const showTab = useCallback((name) => setTab(tabName(name)), []);

  return { info, tab, showTab, refresh, saveSettings };
}
