// Data and privacy (the maker's portal), API tokens for integrations, and the Danger Zone.
import { useEffect, useState } from 'react';
import { privacyPortalUrl } from '../bridge/deployment';
import { openExternal } from '../bridge/links';
import { getItem } from '../core/profileStorage';
import { onWindowEvent } from '../core/windowEvents';
import { accountSlots } from './accountSlots';
import {
  addApiToken,
  API_TOKENS_KEY,
  generateApiToken,
  normalizeApiTokens,
  revokeApiToken,
  type ApiTokenRecord,
} from './apiTokens';

function useStoredTokens(): [ApiTokenRecord[], (list: ApiTokenRecord[]) => void] {
  const [list, setList] = useState<ApiTokenRecord[]>([]);
  useEffect(() => {
    let live = true;
    const read = () => {
      void normalizeApiTokens(getItem(API_TOKENS_KEY)).then((l) => {
        if (live) setList(l);
      });
    };
    read();
    const stop = onWindowEvent('settings_updated', read);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return [list, setList];
}

function TokensBlock() {
  const [tokens, setTokens] = useStoredTokens();
  const [label, setLabel] = useState('');
  // The whole token, shown once: until the next Generate or until the page closes.
  const [fresh, setFresh] = useState('');
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);

  const generate = async () => {
    setBusy(true);
    try {
      const token = generateApiToken();
      setTokens(await addApiToken(token, label));
      setFresh(token);
      setCopied(false);
      setLabel('');
    } finally {
      setBusy(false);
    }
  };

  const revoke = async (hash: string) => {
    setBusy(true);
    try {
      setTokens(await revokeApiToken(hash));
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(fresh);
      setCopied(true);
    } catch {
      // A refused clipboard leaves the token in its field to copy by hand.
    }
  };

  return (
    <div className="api-tokens" role="group" aria-label="Integrations & API tokens">
      <h4>Integrations &amp; API tokens</h4>
      <p>
        Create a token for an external integration. Copy it now — store it in your
        integration&apos;s config. (Validation goes live with the integration endpoints.)
      </p>
      <ul>
        {tokens.map((t) => (
          <li key={t.hash}>
            <span>{t.label}</span> <code>{t.hint}</code>{' '}
            <button type="button" disabled={busy} onClick={() => void revoke(t.hash)}>
              Revoke
            </button>
          </li>
        ))}
      </ul>
      {fresh && (
        <div className="fresh-token">
          <input readOnly aria-label="New token" value={fresh} />
          <button type="button" onClick={() => void copy()}>
            📋 Copy token
          </button>
          {copied && <p role="status">Token copied — it won&apos;t be shown again.</p>}
        </div>
      )}
      <input
        aria-label="Token label"
        placeholder="Label (e.g. Home Assistant)"
        value={label}
        onChange={(e) => setLabel(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void generate();
          }
        }}
      />
      <button type="button" disabled={busy} onClick={() => void generate()}>
        Generate
      </button>
    </div>
  );
}

export function DataAndTokensSection({ signedIn }: { signedIn: boolean }) {
  const { DeleteAccountControl } = accountSlots();
  return (
    <>
      <section className="card" aria-label="Data & privacy">
        <h3>Data &amp; privacy</h3>
        <p>Manage your data and export GDPR reports via our secure web portal.</p>
        <button type="button" onClick={() => void openExternal(privacyPortalUrl).catch(() => {})}>
          Privacy Portal
        </button>
      </section>
      <section className="card">
        <TokensBlock />
      </section>
      {signedIn && (
        <section className="card danger-zone" aria-label="Danger Zone">
          <h3>Danger Zone</h3>
          <p>Permanently delete my account and all my vehicles.</p>
          {DeleteAccountControl && (
            <DeleteAccountControl intro="This permanently deletes your account, the vehicles you solely own, and removes you from any shared vehicles." />
          )}
        </section>
      )}
    </>
  );
}
