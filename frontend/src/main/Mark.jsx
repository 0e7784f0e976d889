export function Mark({ size }) {
  return <span className="mark" style={{ width: size, height: size }} aria-hidden="true" />;
}
