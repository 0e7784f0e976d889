import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { setTransport } from '../../src/bridge.js';

afterEach(() => {
  cleanup();
  setTransport(null);
});
