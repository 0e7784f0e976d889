import { useRef, useState } from 'react';
import { invoke } from '../bridge.js';
import { Mark } from './Mark.jsx';

export const MISSING_EMAIL = 'Saisis ton e-mail.';
export const INVALID_EMAIL = 'Cette adresse e-mail n’est pas valide.';
export const MISSING_PASSWORD = 'Saisis ton mot de passe.';

// The form checks its own fields: the web view's bubbles would speak
// English. The e-mail grammar stays the web view's own (type "email").
function fieldProblem(emailInput, email, password) {
  if (email === '') return [MISSING_EMAIL, 'email'];
  if (emailInput?.validity?.typeMismatch) return [INVALID_EMAIL, 'email'];
  if (password === '') return [MISSING_PASSWORD, 'password'];
  return null;
}

export function SignIn({ onSignedIn }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState(null);
  const [busy, setBusy] = useState(false);
  const [invalid, setInvalid] = useState(null);
  const emailInput = useRef(null);
  const passwordInput = useRef(null);

  async function submit(event) {
    event.preventDefault();
    if (busy) return;
    const problem = fieldProblem(emailInput.current, email, password);
    if (problem !== null) {
      const [text, field] = problem;
      setError(text);
      setInvalid(field);
      (field === 'email' ? emailInput : passwordInput).current?.focus();
      return;
    }
    setInvalid(null);
    setBusy(true);
    setError(null);
    try {
      await invoke('sign_in', { email, password });
    } catch (reason) {
      setError(reason.message);
      setBusy(false);
      return;
    }
    setBusy(false);
    onSignedIn();
  }

  return (
    <div className="sign-in">
      <Mark size={96} />
      <h1 className="heading sign-in-heading">Oryn</h1>
      <p className="intro">
        Maintiens ton raccourci, parle, relâche : tes mots s’écrivent là où est ton curseur.
        <br />
        Connecte-toi avec ton compte Oryn.
      </p>
      <form className="sign-in-form" onSubmit={submit} noValidate>
        <label className="field">
          <span className="field-label">E-mail</span>
          <input
            ref={emailInput}
            type="email"
            required
            aria-invalid={invalid === 'email'}
            autoFocus
            autoComplete="username"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">Mot de passe</span>
          <input
            ref={passwordInput}
            type="password"
            required
            aria-invalid={invalid === 'password'}
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {/* The line keeps its place when empty, so the button never moves. */}
        <div className="message-slot">
          {error !== null && (
            <p className="error-line" role="alert">
              {error}
            </p>
          )}
        </div>
        <button type="submit" className="button primary sign-in-button" disabled={busy}>
          {busy ? 'Connexion…' : 'Se connecter'}
        </button>
      </form>
    </div>
  );
}
