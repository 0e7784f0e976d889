export const PRESET_CHIPS = [
  { value: 'Solo:ControlRight', label: 'Ctrl droite' },
  { value: 'Solo:AltRight', label: 'Alt Gr' },
  { value: 'Solo:MetaRight', label: 'Win droite' },
];

export const SOLO_CODES = ['MetaRight', 'AltRight', 'ControlRight', 'ShiftRight'];

// WebKitGTK reports the key value "Super" for the Super keys where browsers
// say "Meta" or "OS".
const MODIFIER_KEYS = ['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super'];

// WebKitGTK names the Super keys "OSLeft" and "OSRight", the names of an
// older draft of the key codes; shortcut texts use today's names.
const CODE_NAMES = {
  OSLeft: 'MetaLeft',
  OSRight: 'MetaRight',
};

export const SUPER_CODES = ['MetaLeft', 'MetaRight'];

export function keyCode(event) {
  return Object.hasOwn(CODE_NAMES, event.code) ? CODE_NAMES[event.code] : event.code;
}

const PART_LABELS = {
  Alt: 'Alt',
  Shift: 'Maj',
  Ctrl: 'Ctrl',
  Control: 'Ctrl',
  Super: 'Win',
  CommandOrControl: 'Ctrl',
  Space: 'Espace',
};

function partLabel(part) {
  if (Object.hasOwn(PART_LABELS, part)) return PART_LABELS[part];
  return part.replace(/^Key/, '').replace(/^Digit/, '');
}

export function shortcutLabel(text) {
  if (text.startsWith('Solo:')) {
    const chip = PRESET_CHIPS.find((c) => c.value === text);
    return chip ? chip.label : text.slice('Solo:'.length);
  }
  return text.split('+').map(partLabel).join(' + ');
}

// The chord a key press stands for, or null when the press alone does not
// make one (a modifier on its own, or an unmodified key other than F1-F99).
// WebKitGTK leaves metaKey unset while a Super key is held, so the caller
// tells whether it saw one go down (superHeld).
export function chordOf(event, superHeld = false) {
  if (MODIFIER_KEYS.includes(event.key)) return null;
  const code = keyCode(event);
  const mods = [];
  if (event.ctrlKey) mods.push('Control');
  if (event.altKey) mods.push('Alt');
  if (event.shiftKey) mods.push('Shift');
  if (event.metaKey || superHeld) mods.push('Super');
  if (mods.length === 0 && !/^F[0-9]{1,2}$/.test(code)) return null;
  return [...mods, code].join('+');
}
