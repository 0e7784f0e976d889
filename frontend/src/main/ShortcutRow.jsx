import { Row } from './SettingsLayout.jsx';
import { ShortcutPicker } from './ShortcutPicker.jsx';

// The trigger: a picked shortcut text is saved at once.
export function ShortcutRow({ shortcut, save }) {
  return (
    <Row label="Raccourci" hint="Clique puis tape une combinaison, ou choisis une touche à maintenir seule (comme ⌘ droite).">
      <ShortcutPicker shortcut={shortcut} onPick={(text) => save('shortcut', text)} />
    </Row>
  );
}
