import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import { useNativeEvent } from './useNativeEvent.js';
import { dateText } from './dates.js';
import { Steady } from './Steady.jsx';

const SEARCH_DELAY_MS = 200;
const COPIED_MS = 1400;
const COPY_TEXTS = ['Recopier', 'Copié'];

function Details({ item }) {
  const parts = [];
  const date = dateText(item.at);
  if (date !== '') parts.push(<span key="date">{date}</span>);
  if (typeof item.app === 'string' && item.app !== '') parts.push(<span key="app">{`· ${item.app}`}</span>);
  if (item.mode === 'command') {
    const title = typeof item.title === 'string' && item.title !== '' ? item.title : 'Demande';
    parts.push(
      <span key="tag" className="tag">
        {title}
      </span>,
    );
  }
  return <div className="details">{parts}</div>;
}

// A key for each item that stays with the item when newer ones arrive above
// it: the service's id when it has one, otherwise its time and text. Two
// items alike in all of that are told apart by their order among themselves.
function itemKeys(items) {
  const seen = new Map();
  return items.map((item) => {
    const base =
      item.id !== null && item.id !== undefined ? `id:${item.id}` : `at:${item.at}:${item.text ?? ''}`;
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    return count === 0 ? base : `${base}#${count}`;
  });
}

export function HistoryView() {
  const [q, setQ] = useState('');
  const [items, setItems] = useState(null);
  const [copied, setCopied] = useState(null);
  const sequence = useRef(0);
  const applied = useRef(0);
  const copiedTimer = useRef(null);

  // Replies may come back out of order; only a newer request may replace
  // the list shown.
  const load = useCallback((text) => {
    const mine = ++sequence.current;
    invoke('history', { q: text }).then(
      (reply) => {
        if (mine < applied.current || !Array.isArray(reply)) return;
        applied.current = mine;
        setItems(reply);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    const t = setTimeout(() => load(q), SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [q, load]);

  useNativeEvent('history-updated', () => load(q));

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  async function copy(key, text) {
    try {
      await invoke('copy_text', { text });
    } catch {
      return;
    }
    clearTimeout(copiedTimer.current);
    setCopied(key);
    copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
  }

  let body = null;
  if (items !== null && items.length === 0) {
    body = (
      <p className="empty">
        {q !== '' ? 'Aucune dictée ne correspond.' : 'Tes dictées apparaîtront ici. Maintiens ton raccourci et parle.'}
      </p>
    );
  } else if (items !== null) {
    const keys = itemKeys(items);
    body = (
      <div className="card history-list">
        {items.map((item, index) => (
          <div className="history-item" key={keys[index]}>
            <div className="history-main">
              <Details item={item} />
              <div className="history-text" title="Cliquer pour copier" onClick={() => copy(keys[index], item.text ?? '')}>
                {item.text}
              </div>
            </div>
            <button type="button" className="button copy" onClick={() => copy(keys[index], item.text ?? '')}>
              <Steady texts={COPY_TEXTS} shown={copied === keys[index] ? 'Copié' : 'Recopier'} />
            </button>
          </div>
        ))}
      </div>
    );
  }

  return (
    <div className="history selectable">
      <input
        type="search"
        className="search"
        placeholder="Chercher dans tes dictées"
        value={q}
        onChange={(e) => setQ(e.target.value)}
      />
      {body}
    </div>
  );
}
