import { useEffect, useEffectEvent } from 'react';
import { listen } from '../bridge.js';

// Calls `handler` with the payload of each native event `name` for as long as
// the component is mounted. The handler always sees the component's latest
// state, so it is not subscribed again when that state changes. The bridge
// hands the way to unsubscribe back asynchronously; a component gone by then
// unsubscribes at once.
export function useNativeEvent(name, handler) {
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    let unlisten = null;
    let gone = false;
    listen(name, (payload) => onEvent(payload)).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
    return () => {
      gone = true;
      if (unlisten) unlisten();
    };
  }, [name]);
}
