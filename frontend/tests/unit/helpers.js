import { vi } from 'vitest';
import { act } from '@testing-library/react';

// Lets pending bridge replies and the React updates they cause run to the
// end, without moving fake clocks.
export async function settle() {
  for (let i = 0; i < 12; i += 1) {
    await act(async () => {});
  }
}

export async function advance(ms) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}
