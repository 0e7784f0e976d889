import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { Steady } from './Steady.jsx';
import { PRESET_CHIPS, SOLO_CODES, SUPER_CODES, chordOf, keyCode, shortcutLabel } from './shortcut.js';

const RECORDING = 'Tape ta combinaison ou une touche seule…';

export function ShortcutPicker({ shortcut, onPick }) {
  const [recording, setRecording] = useState(false);
  const remembered = useRef(null);
  const cap = useRef(null);
  // The key listeners stay in place for the whole recording and always pick
  // through the latest onPick.
  const pick = useEffectEvent((text) => onPick(text));

  useEffect(() => {
    if (!recording) return undefined;
    remembered.current = null;
    // The Super keys seen going down and not yet up since recording began.
    const supers = new Set();

    // The key that ended recording may still be down; dropping the focus
    // keeps its release from activating the key cap again.
    function finish(text) {
      cap.current?.blur();
      setRecording(false);
      if (text !== null) pick(text);
    }

    function onKeyDown(event) {
      event.preventDefault();
      if (event.code === 'Escape' || event.key === 'Escape') {
        finish(null);
        return;
      }
      const code = keyCode(event);
      if (SUPER_CODES.includes(code)) supers.add(code);
      if (SOLO_CODES.includes(code)) {
        remembered.current = code;
        return;
      }
      remembered.current = null;
      const chord = chordOf(event, supers.size > 0);
      if (chord !== null) finish(chord);
    }

    function onKeyUp(event) {
      const code = keyCode(event);
      supers.delete(code);
      if (remembered.current !== null && code === remembered.current) {
        const code = remembered.current;
        remembered.current = null;
        finish(`Solo:${code}`);
      }
    }

    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [recording]);

  // The key cap is as wide as the longer of its two texts, so that switching
  // recording on and off moves nothing around it.
  const label = shortcutLabel(shortcut);
  return (
    <div className="picker">
      <button
        ref={cap}
        type="button"
        className={recording ? 'key-cap recording' : 'key-cap'}
        onClick={() => setRecording((r) => !r)}
      >
        <Steady texts={[RECORDING, label]} shown={recording ? RECORDING : label} />
      </button>
      <div className="chips">
        {PRESET_CHIPS.map((chip) => (
          <button
            key={chip.value}
            type="button"
            className={chip.value === shortcut ? 'chip selected' : 'chip'}
            aria-pressed={chip.value === shortcut}
            onClick={() => onPick(chip.value)}
          >
            {chip.label}
          </button>
        ))}
      </div>
    </div>
  );
}
