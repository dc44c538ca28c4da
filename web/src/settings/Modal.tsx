// A dialog over the whole window: black at 80 % with a 5 px blur behind it.
import { useId, type ReactNode } from 'react';

export const BACKDROP_STYLE = Object.freeze({
  position: 'fixed',
  inset: 0,
  zIndex: 1000,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  padding: 16,
  background: 'rgba(0, 0, 0, 0.8)',
  backdropFilter: 'blur(5px)',
  WebkitBackdropFilter: 'blur(5px)',
} as const);

export interface ModalProps {
  title: string;
  children: ReactNode;
  /** The dialog's buttons, right-aligned under its content. */
  actions?: ReactNode;
  /** Wider content, such as a wizard. */
  wide?: boolean;
}

export function Modal({ title, children, actions, wide = false }: ModalProps) {
  const titleId = useId();
  return (
    <div style={BACKDROP_STYLE} data-testid="modal-backdrop">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="glass-card"
        style={{
          width: '100%',
          maxWidth: wide ? 720 : 440,
          maxHeight: '90vh',
          overflowY: 'auto',
          background: 'var(--bg-card)',
        }}
      >
        <h3 id={titleId} style={{ marginTop: 0 }}>
          {title}
        </h3>
        {children}
        {actions && (
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 16 }}>
            {actions}
          </div>
        )}
      </div>
    </div>
  );
}

/** A wizard or other full panel as an overlay, without a title of its own. */
export function Overlay({ children }: { children: ReactNode }) {
  return (
    <div style={BACKDROP_STYLE} data-testid="modal-backdrop">
      <div role="dialog" aria-modal="true" style={{ width: '100%', maxWidth: 720 }}>
        {children}
      </div>
    </div>
  );
}
