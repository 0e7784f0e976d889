import { invoke, listen } from '../bridge.js';

// Subscribes the island to its two events, then asks for the placement: the
// native side only answers once nothing it sends next can be missed.
export async function connectIsland(island, bridge = { invoke, listen }) {
  await Promise.all([bridge.listen('island', island.onIsland), bridge.listen('level', island.onLevel)]);
  try {
    island.setPlacement(await bridge.invoke('island_ready', {}));
  } catch {
    // Without a reply the initial shape stays until an event brings one.
  }
}
