import './island.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createIsland } from './island/controller.js';
import { connectIsland } from './island/connect.js';
import { playChime, prepareChimes } from './island/chime.js';
import { Island } from './island/Island.jsx';

const island = createIsland({ chime: (kind) => playChime(kind) });
connectIsland(island).then(
  () => prepareChimes(),
  () => prepareChimes(),
);

createRoot(document.getElementById('island')).render(
  <StrictMode>
    <Island island={island} />
  </StrictMode>,
);
