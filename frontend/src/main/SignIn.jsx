import { useState } from 'react';
import { invoke } from '../bridge.js';
import { Mark } from './Mark.jsx';

export function SignIn({ onSignedIn }) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState(null);
  const [busy, setBusy] = useState(false);

  async function submit(event) {
    event.preventDefault();
    if (busy || email === '' || password === '') return;
    setBusy(true);
    setError(null);
    try {
      await invoke('sign_in', { email, password });
    } catch (reason) {
      setError(String(reason));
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
      <form className="sign-in-form" onSubmit={submit}>
        <label className="field">
          <span className="field-label">E-mail</span>
          <input
            type="email"
            required
            autoFocus
            autoComplete="username"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">Mot de passe</span>
          <input
            type="password"
            required
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {error !== null && <p className="error-line" role="alert">{error}</p>}
        <button type="submit" className="button primary sign-in-button" disabled={busy}>
          {busy ? 'Connexion…' : 'Se connecter'}
        </button>
      </form>
    </div>
  );
}
