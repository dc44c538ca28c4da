// The panel's foot: the statistics button, the error line and the program's version.
import { appVersion } from '../../bridge/deployment';

export interface PanelFooterProps {
  error: string;
  onDismiss: () => void;
  onStats: () => void;
}

export function PanelFooter({ error, onDismiss, onStats }: PanelFooterProps) {
  return (
    <footer style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <button type="button" className="btn-secondary" onClick={onStats}>
        📊 View Usage Statistics
      </button>
      {error && (
        <div role="alert" className="glass-card danger row">
          <span style={{ flex: 1 }}>{error}</span>
          <button type="button" className="btn-secondary" onClick={onDismiss}>
            Dismiss
          </button>
        </div>
      )}
      <div style={{ fontSize: 11, color: 'var(--text-muted)', textAlign: 'right' }}>
        v{appVersion}
      </div>
    </footer>
  );
}
