// Each chime is a short sine sweep in its own audio context, closed again
// once the sound is over.
const SWEEPS = {
  start: [660, 880],
  end: [880, 520],
};

const CLOSE_AFTER_MS = 400;

function audioContextClass(win) {
  return win.AudioContext ?? win.webkitAudioContext;
}

function closeLater(win, ctx) {
  win.setTimeout(() => {
    try {
      Promise.resolve(ctx.close()).catch(() => {});
    } catch {
      // Closing a context that is already gone is of no concern.
    }
  }, CLOSE_AFTER_MS);
}

// The web view sets up its audio output the first time a context renders a
// sound: it loads the media framework and connects to the sound server,
// which blocks the page for a long moment (seconds on a cold start). Done
// during a dictation, that would freeze the pill as it grows, so the page
// renders one silent sound when it starts, while the island is idle and
// invisible. The context is closed again at once: an open one keeps the
// audio output running, idle or not.
export function prepareChimes(win = window) {
  try {
    const Context = audioContextClass(win);
    if (!Context) return;
    const ctx = new Context();
    const t = ctx.currentTime;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0, t);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.05);
    closeLater(win, ctx);
  } catch {
    // Without audio the chimes fail silently later on as well.
  }
}

export function playChime(kind, win = window) {
  try {
    const Context = audioContextClass(win);
    if (!Context) return;
    const [from, to] = SWEEPS[kind];
    const ctx = new Context();
    const t = ctx.currentTime;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'sine';
    osc.frequency.setValueAtTime(from, t);
    osc.frequency.exponentialRampToValueAtTime(to, t + 0.12);
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(0.05, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.18);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + 0.2);
    closeLater(win, ctx);
  } catch {
    // No audio output, or a refused context: the island goes on silently.
  }
}
