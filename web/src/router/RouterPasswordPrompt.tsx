// The prompt a router section shows when the saved admin password is refused, with the texts
// of its outcome: one for the console and every section that signs in on its own.

export const PASSWORD_NEEDED_TEXT = 'The router password is needed.';
export const PASSWORD_PROMPT_TEXT =
  '🔑 The router refused the saved password — it may have been changed. Enter the current admin password:';
export const PASSWORD_SAVED_TEXT = 'Password verified and saved.';
export const PASSWORD_REFUSED_TEXT = 'That password was refused by the router.';

export interface RouterPasswordPromptProps {
  typed: string;
  onTyped: (text: string) => void;
  busy: boolean;
  onVerify: () => void;
}

export function RouterPasswordPrompt({
  typed,
  onTyped,
  busy,
  onVerify,
}: RouterPasswordPromptProps) {
  return (
    <div className="stack" role="group" aria-label="Router password">
      <p>{PASSWORD_PROMPT_TEXT}</p>
      <div className="row">
        <input
          type="password"
          aria-label="Router admin password"
          autoComplete="current-password"
          value={typed}
          disabled={busy}
          onChange={(e) => onTyped(e.target.value)}
        />
        <button type="button" disabled={busy || typed === ''} onClick={onVerify}>
          Verify & save
        </button>
      </div>
    </div>
  );
}
