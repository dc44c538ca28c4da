import { loadSecrets } from './bridge/secretStore';
import './ui/theme.css';
import './ui/components.css';
import { startApp } from './app/startup';
import { legacySecretCopies } from './core/profileStorage';

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html has no #root element');
}
// Secrets are read synchronously from the profile, so they are in memory before anything mounts.
await loadSecrets(legacySecretCopies);
startApp(container);
