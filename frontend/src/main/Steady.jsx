// A text that changes in place without changing the size of what holds it:
// every text it may show is laid out in the same cell, and only the one shown
// is visible, so the widest one sets the size. The others are hidden from
// assistive technology and from the text of the page.
export function Steady({ texts, shown }) {
  return (
    <span className="steady">
      {texts.map((text) =>
        text === shown ? (
          <span key={text} className="steady-shown">
            {text}
          </span>
        ) : (
          <span key={text} className="steady-room" aria-hidden="true" data-text={text} />
        ),
      )}
      {texts.includes(shown) ? null : <span className="steady-shown">{shown}</span>}
    </span>
  );
}
