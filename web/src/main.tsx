import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { loadSecrets } from './bridge/secretStore';
import { legacySecretCopies } from './core/profileStorage';

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html has no #root element');
}
// Secrets are read synchronously from the profile, so they are in memory before anything mounts.
await loadSecrets(legacySecretCopies);
createRoot(container).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
