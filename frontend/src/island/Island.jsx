import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { orbLevel, pillGeometry, thinkingText } from './controller.js';

const DOT_STEP_MS = 300;
const LISTENING_ORBIT_MS = 3200;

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

function glow(lvl) {
  return `0 0 ${round(10 + lvl * 26)}px rgba(243, 206, 149, ${round(0.25 + lvl * 0.55)})`;
}

function barHeight(value) {
  return `${Math.round(4 + value * 26)}px`;
}

function barOpacity(value) {
  return String(round(0.45 + value * 0.55));
}

// Levels come 25 times a second while listening. Each one is drawn straight
// into the few elements it changes, the bars and the orb's glow, rather than
// by a render of the whole island; React draws those elements again at each
// stage, from the same snapshot.
function useLevels(island, paint) {
  useLayoutEffect(() => island.subscribeLevels(() => paint(island.getSnapshot())), [island, paint]);
}

// While listening, the page draws one frame per level: the spark's orbit is
// paused and moved on to where it would be at each level, in the same frame
// as the bars and the glow, rather than running frames of its own between
// them. Once the levels stop, so does the spark until the next stage.
function Orb({ island, state }) {
  const orb = useRef(null);
  const track = useRef(null);
  const listening = state === 'listening';
  const paint = useCallback(
    ({ level }) => {
      if (!listening || orb.current === null) return;
      orb.current.style.boxShadow = glow(level);
      const at = performance.now() % LISTENING_ORBIT_MS;
      for (const animation of track.current?.getAnimations?.() ?? []) animation.currentTime = at;
    },
    [listening],
  );
  useLevels(island, paint);
  const style = state === 'error' ? undefined : { boxShadow: glow(orbLevel(state, island.getSnapshot().level)) };
  return (
    <div ref={orb} className={`orb ${state}`} style={style}>
      <div className="spark-track" ref={track}>
        <span className="spark" />
      </div>
    </div>
  );
}

function Bars({ island }) {
  const row = useRef(null);
  const paint = useCallback(({ bars }) => {
    const spans = row.current?.children ?? [];
    for (let i = 0; i < spans.length && i < bars.length; i += 1) {
      spans[i].style.height = barHeight(bars[i]);
      spans[i].style.opacity = barOpacity(bars[i]);
    }
  }, []);
  useLevels(island, paint);
  return (
    <div ref={row} className="bars" role="img" aria-label="Écoute">
      {island.getSnapshot().bars.map((b, i) => (
        <span key={i} className="bar" style={{ height: barHeight(b), opacity: barOpacity(b) }} />
      ))}
    </div>
  );
}

function Body({ island, shown }) {
  switch (shown.state) {
    case 'listening':
      return <Bars island={island} />;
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
  const { shown, placement } = useSyncExternalStore(island.subscribe, island.getStage);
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
          <Orb island={island} state={shown.state} />
          <Body island={island} shown={shown} />
        </div>
      </div>
    </div>
  );
}
