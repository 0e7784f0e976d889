import { useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../bridge.js';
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

export function HistoryView() {
  const [q, setQ] = useState('');
  const [items, setItems] = useState(null);
  const [copied, setCopied] = useState(null);
  const query = useRef(q);
  query.current = q;
  const sequence = useRef(0);
  const applied = useRef(0);
  const copiedTimer = useRef(null);

  // Replies may come back out of order; only a newer request may replace
  // the list shown.
  const load = useRef(null);
  load.current = (text) => {
    const mine = ++sequence.current;
    invoke('history', { q: text }).then(
      (reply) => {
        if (mine < applied.current || !Array.isArray(reply)) return;
        applied.current = mine;
        setItems(reply);
      },
      () => {},
    );
  };

  useEffect(() => {
    const t = setTimeout(() => load.current(q), SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [q]);

  useEffect(() => {
    let unlisten = null;
    let gone = false;
    listen('history-updated', () => load.current(query.current)).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
    return () => {
      gone = true;
      if (unlisten) unlisten();
      clearTimeout(copiedTimer.current);
    };
  }, []);

  async function copy(index, text) {
    try {
      await invoke('copy_text', { text });
    } catch {
      return;
    }
    clearTimeout(copiedTimer.current);
    setCopied(index);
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
    body = (
      <div className="card history-list">
        {items.map((item, index) => (
          <div className="history-item" key={index}>
            <div className="history-main">
              <Details item={item} />
              <div className="history-text" title="Cliquer pour copier" onClick={() => copy(index, item.text ?? '')}>
                {item.text}
              </div>
            </div>
            <button type="button" className="button copy" onClick={() => copy(index, item.text ?? '')}>
              <Steady texts={COPY_TEXTS} shown={copied === index ? 'Copié' : 'Recopier'} />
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
