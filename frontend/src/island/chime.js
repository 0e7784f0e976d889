// Each chime is a short sine sweep in its own audio context, closed again
// once the sound is over.
const SWEEPS = {
  start: [660, 880],
  end: [880, 520],
};

const CLOSE_AFTER_MS = 400;

export function playChime(kind, win = window) {
  try {
    const Context = win.AudioContext ?? win.webkitAudioContext;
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
    win.setTimeout(() => {
      try {
        Promise.resolve(ctx.close()).catch(() => {});
      } catch {
        // Closing a context that is already gone is of no concern.
      }
    }, CLOSE_AFTER_MS);
  } catch {
    // No audio output, or a refused context: the island goes on silently.
  }
}
