import { useEffect, useState, useSyncExternalStore } from 'react';
import { orbLevel, pillGeometry, thinkingText } from './controller.js';

const DOT_STEP_MS = 300;

// Keeps floating-point noise out of the style text.
function round(value) {
  return Math.round(value * 1000) / 1000;
}

function Dots() {
  const [count, setCount] = useState(0);
  useEffect(() => {
    const t = setInterval(() => setCount((c) => (c + 1) % 4), DOT_STEP_MS);
    return () => clearInterval(t);
  }, []);
  return <span className="dots">{'.'.repeat(count)}</span>;
}

function Orb({ state, level }) {
  const lvl = orbLevel(state, level);
  const style =
    state === 'error'
      ? undefined
      : { boxShadow: `0 0 ${round(10 + lvl * 26)}px rgba(243, 206, 149, ${round(0.25 + lvl * 0.55)})` };
  return (
    <div className={`orb ${state}`} style={style}>
      <div className="spark-track">
        <span className="spark" />
      </div>
    </div>
  );
}

function Bars({ bars }) {
  return (
    <div className="bars" role="img" aria-label="Écoute">
      {bars.map((b, i) => (
        <span key={i} className="bar" style={{ height: `${Math.round(4 + b * 26)}px`, opacity: round(0.45 + b * 0.55) }} />
      ))}
    </div>
  );
}

function Body({ shown, bars }) {
  switch (shown.state) {
    case 'listening':
      return <Bars bars={bars} />;
    case 'thinking':
      return (
        <div className="line">
          {thinkingText(shown.label)}
          <Dots />
        </div>
      );
    case 'done':
      return (
        <>
          <div className="done-text">
            {typeof shown.label === 'string' && shown.label !== '' && <div className="line title">{shown.label}</div>}
            <div className="line preview">{shown.preview ?? ''}</div>
          </div>
          <span className={shown.pasted === true ? 'status pasted' : 'status copied'}>
            {shown.pasted === true ? 'Collé' : 'Copié'}
          </span>
        </>
      );
    case 'error':
      return <div className="line error-text">{shown.label ?? ''}</div>;
    default:
      return null;
  }
}

export function Island({ island }) {
  const { shown, placement, bars, level } = useSyncExternalStore(island.subscribe, island.getSnapshot);
  const geometry = pillGeometry(shown.state, placement);
  const classes = ['pill', shown.state];
  if (placement.notch) classes.push('notch');
  return (
    <div className="island-root">
      <div
        className={classes.join(' ')}
        data-state={shown.state}
        style={{ width: `${geometry.width}px`, height: `${geometry.height}px`, padding: geometry.padding }}
      >
        <div className="content">
          <Orb state={shown.state} level={level} />
          <Body shown={shown} bars={bars} />
        </div>
      </div>
    </div>
  );
}
