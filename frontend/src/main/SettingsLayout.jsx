// The building blocks of the settings view: groups of rows under a small
// heading, each row a label and a hint on the left and a control on the right.

export function Row({ label, hint, children }) {
  return (
    <div className="row">
      <div className="row-text">
        <div className="row-label">{label}</div>
        {hint && <div className="row-hint">{hint}</div>}
      </div>
      <div className="row-control">{children}</div>
    </div>
  );
}

export function Group({ title, children, after }) {
  return (
    <section className="group">
      <h2 className="group-heading">{title}</h2>
      <div className="card">{children}</div>
      {after}
    </section>
  );
}
