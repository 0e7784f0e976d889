export const PRESET_CHIPS = [
  { value: 'Solo:ControlRight', label: 'Ctrl droite' },
  { value: 'Solo:AltRight', label: 'Alt Gr' },
  { value: 'Solo:MetaRight', label: 'Win droite' },
];

export const SOLO_CODES = ['MetaRight', 'AltRight', 'ControlRight', 'ShiftRight'];

const MODIFIER_KEYS = ['Control', 'Alt', 'Shift', 'Meta', 'OS'];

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
export function chordOf(event) {
  if (MODIFIER_KEYS.includes(event.key)) return null;
  const mods = [];
  if (event.ctrlKey) mods.push('Control');
  if (event.altKey) mods.push('Alt');
  if (event.shiftKey) mods.push('Shift');
  if (event.metaKey) mods.push('Super');
  if (mods.length === 0 && !/^F[0-9]{1,2}$/.test(event.code)) return null;
  return [...mods, event.code].join('+');
}
