export const BAR_COUNT = 18;
export const BAR_REST = 0.05;
export const BAR_FLOOR = 0.06;
export const DONE_RESET_MS = 2600;
export const ERROR_RESET_MS = 3400;

export const IDLE = Object.freeze({ state: 'idle' });
export const INITIAL_PLACEMENT = Object.freeze({ notch: false, notchWidth: 180 });

function restingBars() {
  return Array(BAR_COUNT).fill(BAR_REST);
}

function isPlacement(value) {
  return value !== null && typeof value === 'object' && typeof value.notch === 'boolean' && typeof value.notchWidth === 'number';
}

// The island's display state, driven by the native events. Kept outside the
// component so the ordering rules (chimes, reset timers, bars) can be
// exercised without rendering.
export function createIsland({ chime, setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let snapshot = {
    shown: IDLE,
    placement: INITIAL_PLACEMENT,
    bars: restingBars(),
    level: 0,
  };
  // What the stages draw, apart from the levels: it changes with the island
  // events only, so that a level (25 a second) re-renders nothing.
  let stage = { shown: snapshot.shown, placement: snapshot.placement };
  let previous = 'idle';
  let resetTimer = null;
  const subscribers = new Set();
  const levelSubscribers = new Set();

  function update(changes) {
    snapshot = { ...snapshot, ...changes };
    if (snapshot.shown !== stage.shown || snapshot.placement !== stage.placement) {
      stage = { shown: snapshot.shown, placement: snapshot.placement };
    }
    for (const fn of subscribers) fn();
  }

  function onIsland(payload) {
    if (!payload || typeof payload !== 'object' || typeof payload.state !== 'string') return;
    const changes = {};
    if (isPlacement(payload.placement)) changes.placement = payload.placement;

    const state = payload.state;
    if (payload.sound === true && chime) {
      if (state === 'listening' && previous !== 'listening') chime('start');
      if (previous === 'listening' && state !== 'listening') chime('end');
    }
    previous = state;
    changes.shown = payload;

    if (resetTimer !== null) {
      clearTimer(resetTimer);
      resetTimer = null;
    }
    const delay = state === 'done' ? DONE_RESET_MS : state === 'error' ? ERROR_RESET_MS : null;
    if (delay !== null) {
      resetTimer = setTimer(() => {
        resetTimer = null;
        update({ shown: IDLE });
      }, delay);
    }

    if (state !== 'listening') changes.bars = restingBars();
    update(changes);
  }

  function onLevel(value) {
    if (typeof value !== 'number' || Number.isNaN(value)) return;
    const bars = snapshot.bars.slice(1);
    bars.push(Math.max(BAR_FLOOR, value));
    snapshot = { ...snapshot, level: value, bars };
    for (const fn of levelSubscribers) fn();
  }

  function setPlacement(placement) {
    if (isPlacement(placement)) update({ placement });
  }

  return {
    onIsland,
    onLevel,
    setPlacement,
    // Everything: the stage, the bars and the level.
    getSnapshot: () => snapshot,
    // The stage alone ({ shown, placement }), and its changes.
    getStage: () => stage,
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    // Each level event, after the bars and the level have taken it.
    subscribeLevels(fn) {
      levelSubscribers.add(fn);
      return () => levelSubscribers.delete(fn);
    },
  };
}

// Width, height and padding of the pill for a shown state, in CSS pixels.
export function pillGeometry(state, placement) {
  const inset = placement.notch ? 34 : 8;
  if (state === 'done' || state === 'error') {
    return { width: 420, height: inset + 62, padding: `${inset}px 22px 10px` };
  }
  if (state === 'listening' || state === 'thinking') {
    return { width: 340, height: inset + 54, padding: `${inset}px 20px 10px` };
  }
  // A strip narrower than its side padding would be widened by it; the
  // padding gives way so the idle pill keeps exactly its configured width.
  const side = Math.max(0, Math.min(18, placement.notchWidth / 2));
  return { width: placement.notchWidth, height: placement.notch ? 32 : 30, padding: `0px ${side}px 0px` };
}

// The orb's glow follows the microphone while listening and rests at fixed
// strengths otherwise.
export function orbLevel(state, level) {
  if (state === 'listening') return level;
  if (state === 'thinking') return 0.4;
  return 0.2;
}

export function thinkingText(label) {
  const text = typeof label === 'string' ? label : 'Transcription';
  return text.endsWith('…') ? text.slice(0, -1) : text;
}
