import './island.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createIsland } from './island/controller.js';
import { connectIsland } from './island/connect.js';
import { playChime, prepareChimes } from './island/chime.js';
import { Island } from './island/Island.jsx';

const island = createIsland({ chime: (kind) => playChime(kind) });

// Setting up the audio output holds the page up for a moment (see
// prepareChimes); done while the pill is idle, and so invisible, that costs
// no visible frame. A stage shown at that time puts it off until the pill is
// idle again.
const PREPARE_AFTER_MS = 1000;

function prepareWhileIdle() {
  setTimeout(() => {
    if (island.getSnapshot().shown.state === 'idle') {
      prepareChimes();
      return;
    }
    const stop = island.subscribe(() => {
      if (island.getSnapshot().shown.state !== 'idle') return;
      stop();
      prepareWhileIdle();
    });
  }, PREPARE_AFTER_MS);
}

connectIsland(island).then(prepareWhileIdle, prepareWhileIdle);

createRoot(document.getElementById('island')).render(
  <StrictMode>
    <Island island={island} />
  </StrictMode>,
);
