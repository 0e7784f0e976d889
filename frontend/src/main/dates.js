function sameDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// How a history item's time stamp (milliseconds since the epoch) reads in
// its details line, in local time.
export function dateText(at, now = new Date()) {
  if (typeof at !== 'number' || !Number.isFinite(at) || at === 0) return '';
  const when = new Date(at);
  const time = new Intl.DateTimeFormat('fr-BE', { hour: '2-digit', minute: '2-digit' }).format(when);
  if (sameDay(when, now)) return `Aujourd’hui, ${time}`;
  const day = new Intl.DateTimeFormat('fr-BE', { day: 'numeric', month: 'long' }).format(when);
  return `${day}, ${time}`;
}
