// Page side of the native bridge. Commands travel as JSON text through the
// WebKit script message handler "oryn", whose reply promise carries a JSON
// envelope; events arrive through window.__ORYN__.emit, called by the shell.

const handlers = new Map();
let nextId = 1;

function nativeTransport(text) {
  const port = window.webkit?.messageHandlers?.oryn;
  if (!port) {
    return Promise.reject(new Error('Bridge unavailable: no "oryn" message handler.'));
  }
  return port.postMessage(text);
}

let transport = nativeTransport;

// Tests swap the transport for a recording fake; null restores the native one.
export function setTransport(next) {
  transport = next ?? nativeTransport;
}

// Every failed call rejects with an Error whose message is the text to show:
// the command's own error text, or what went wrong on the way.
function failure(reason) {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  if (reason && typeof reason.message === 'string') return new Error(reason.message);
  return new Error(String(reason));
}

export async function invoke(cmd, args = {}) {
  const id = nextId++;
  let raw;
  try {
    raw = await transport(JSON.stringify({ id, cmd, args }));
  } catch (reason) {
    throw failure(reason);
  }
  let reply;
  try {
    reply = typeof raw === 'string' ? JSON.parse(raw) : raw;
  } catch {
    throw new Error(`Bridge: unreadable reply to "${cmd}".`);
  }
  if (!reply || typeof reply !== 'object') {
    throw new Error(`Bridge: unreadable reply to "${cmd}".`);
  }
  if (reply.ok === true) {
    return reply.value === undefined ? null : reply.value;
  }
  throw failure(reply.error);
}

export function listen(event, handler) {
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  // A wrapper keeps two subscriptions of the same function independent.
  const entry = (payload) => handler(payload);
  set.add(entry);
  return Promise.resolve(() => {
    set.delete(entry);
  });
}

// Called by the native side with the event name and its parsed payload.
export function emit(event, payload) {
  const set = handlers.get(event);
  if (!set) return;
  for (const entry of [...set]) {
    try {
      entry(payload);
    } catch (error) {
      // One failing handler must not keep the event from the others.
      console.error(error);
    }
  }
}

if (typeof window !== 'undefined') {
  window.__ORYN__ = Object.assign(window.__ORYN__ ?? {}, { emit });
}
