import { Row } from './SettingsLayout.jsx';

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

// A setting that is on or off: a click saves the field inverted.
export function SwitchRow({ label, hint, field, settings, save }) {
  return (
    <Row label={label} hint={hint}>
      <Switch label={label} on={settings[field] === true} onToggle={() => save(field, !settings[field])} />
    </Row>
  );
}

const MODES = [
  ['hold', 'Maintenir pour parler'],
  ['toggle', 'Appuyer pour démarrer'],
];

// The mode of the trigger: two segment buttons, the current one pressed.
export function ModeRow({ mode, save }) {
  return (
    <Row
      label="Mode"
      hint={mode === 'hold' ? 'Tu parles tant que tu maintiens le raccourci.' : 'Un appui pour commencer, un autre pour arrêter.'}
    >
      <div className="segments" role="group" aria-label="Mode">
        {MODES.map(([value, text]) => (
          <button
            key={value}
            type="button"
            className={mode === value ? 'segment pressed' : 'segment'}
            aria-pressed={mode === value}
            onClick={() => save('mode', value)}
          >
            {text}
          </button>
        ))}
      </div>
    </Row>
  );
}
