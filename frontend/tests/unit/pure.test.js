import { describe, expect, it } from 'vitest';
import { chordOf, keyCode, shortcutLabel } from '../../src/main/shortcut.js';
import { dateText } from '../../src/main/dates.js';

describe('shortcut labels', () => {
  it.each([
    ['Ctrl+Shift+Space', 'Ctrl + Maj + Espace'],
    ['Control+KeyD', 'Ctrl + D'],
    ['Control+Alt+Shift+Super+Digit5', 'Ctrl + Alt + Maj + Win + 5'],
    ['CommandOrControl+KeyK', 'Ctrl + K'],
    ['F9', 'F9'],
    ['Solo:ControlRight', 'Ctrl droite'],
    ['Solo:AltRight', 'Alt Gr'],
    ['Solo:MetaRight', 'Win droite'],
    ['Solo:ShiftRight', 'ShiftRight'],
    ['Keyboard', 'board'],
    ['DigitKey', 'Key'],
  ])('%s reads %s', (text, label) => {
    expect(shortcutLabel(text)).toBe(label);
  });
});

describe('chords from key presses', () => {
  const press = (code, key, mods = {}) => ({ code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  it.each([
    [press('KeyD', 'd', { ctrlKey: true }), 'Control+KeyD'],
    [press('Space', ' ', { ctrlKey: true, shiftKey: true }), 'Control+Shift+Space'],
    [press('KeyA', 'a', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), 'Control+Alt+Shift+Super+KeyA'],
    [press('F9', 'F9'), 'F9'],
    [press('F12', 'F12'), 'F12'],
    [press('KeyA', 'a'), null],
    [press('Digit5', '5'), null],
    [press('ShiftLeft', 'Shift', { shiftKey: true }), null],
    [press('ControlLeft', 'Control', { ctrlKey: true }), null],
    [press('MetaLeft', 'Meta', { metaKey: true }), null],
    [press('OSLeft', 'OS'), null],
    // WebKitGTK's names for the Super keys.
    [press('OSLeft', 'Super'), null],
    [press('OSRight', 'Super'), null],
  ])('%o gives %s', (event, chord) => {
    expect(chordOf(event)).toBe(chord);
  });

  it.each([
    ['a Super key held, metaKey unset', press('KeyJ', 'j'), true, 'Super+KeyJ'],
    ['a Super key held, with Ctrl', press('KeyJ', 'j', { ctrlKey: true }), true, 'Control+Super+KeyJ'],
    ['metaKey set as well', press('KeyJ', 'j', { metaKey: true }), true, 'Super+KeyJ'],
    ['no Super key held', press('KeyJ', 'j'), false, null],
  ])('%s', (_, event, superHeld, chord) => {
    expect(chordOf(event, superHeld)).toBe(chord);
  });
});

describe('key codes', () => {
  it.each([
    ['OSRight', 'MetaRight'],
    ['OSLeft', 'MetaLeft'],
    ['MetaRight', 'MetaRight'],
    ['ControlRight', 'ControlRight'],
    ['KeyO', 'KeyO'],
  ])('%s is read as %s', (code, name) => {
    expect(keyCode({ code })).toBe(name);
  });
});

describe('date text', () => {
  const now = new Date(2026, 11, 16, 18, 30);
  it('is empty without a time stamp', () => {
    expect(dateText(0, now)).toBe('');
    expect(dateText(undefined, now)).toBe('');
    expect(dateText(null, now)).toBe('');
  });
  it('names today with the two-digit time', () => {
    expect(dateText(new Date(2026, 11, 16, 9, 5).getTime(), now)).toBe('Aujourd’hui, 09:05');
  });
  it('gives day and month name on other days', () => {
    expect(dateText(new Date(2026, 11, 15, 23, 59).getTime(), now)).toBe('15 décembre, 23:59');
    expect(dateText(new Date(2025, 11, 16, 7, 0).getTime(), now)).toBe('16 décembre, 07:00');
    expect(dateText(new Date(2026, 7, 1, 12, 0).getTime(), now)).toBe('1 août, 12:00');
  });
});
