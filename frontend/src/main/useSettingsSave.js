import { useEffect, useRef, useState } from 'react';

const CONFIRM_MS = 1500;

// Saving one setting from the settings view, with the messages that answer
// it: the error clears when a save starts; a refused save shows its text and
// leaves the settings shown as they were; a stored one shows "Enregistré" for
// a while and refreshes the page.
export function useSettingsSave(saveSettings, refresh) {
  const [error, setError] = useState(null);
  const [confirmation, setConfirmation] = useState(null);
  const timers = useRef(new Set());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  async function save(key, value) {
    setError(null);
    try {
      await saveSettings(key, value);
    } catch (reason) {
      setError(reason.message);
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

  return { save, error, confirmation };
}
