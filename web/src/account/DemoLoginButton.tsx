// The sign-in screen's way into the shared demo.
import { useState } from 'react';
import { openDemo } from './demoAccount';

export function DemoLoginButton({
  open = () => openDemo(),
}: {
  open?: () => Promise<string | null>;
}) {
  const [opening, setOpening] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const start = async () => {
    setOpening(true);
    setError(null);
    const failure = await open();
    setOpening(false);
    setError(failure);
  };
  return (
    <div className="demo-login">
      <button type="button" disabled={opening} onClick={() => void start()}>
        {opening ? 'Opening demo…' : '🎬 Try the live demo — no sign-up'}
      </button>
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
