// A dialog over the whole window (black at 80 % with a 5 px blur behind it) and the row of
// buttons under its content: Cancel on the left of the one action that confirms.
import { useId, type ReactNode } from 'react';

export interface ModalAction {
  label: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  /** The action cannot be undone (a delete or a removal). */
  danger?: boolean;
}

export interface ActionRowProps {
  onCancel: () => void;
  /** Cancel stays usable unless this is set (for example while the action runs). */
  cancelDisabled?: boolean;
  confirm: ModalAction;
}

/** "Cancel" and the confirming action, right-aligned. */
export function ActionRow({ onCancel, cancelDisabled = false, confirm }: ActionRowProps) {
  return (
    <>
      <button type="button" className="btn-secondary" disabled={cancelDisabled} onClick={onCancel}>
        Cancel
      </button>
      <button
        type="button"
        className={confirm.danger ? 'btn-danger-glow' : 'btn-primary'}
        disabled={confirm.disabled}
        onClick={confirm.onClick}
      >
        {confirm.label}
      </button>
    </>
  );
}

export interface ModalProps {
  title: string;
  children: ReactNode;
  /** The dialog's buttons, right-aligned under its content (an ActionRow for most). */
  actions?: ReactNode;
  /** Wider content, such as a wizard. */
  wide?: boolean;
}

export function Modal({ title, children, actions, wide = false }: ModalProps) {
  const titleId = useId();
  return (
    <div className="modal-backdrop" data-testid="modal-backdrop">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={wide ? 'glass-card modal-card modal-wide' : 'glass-card modal-card'}
      >
        <h3 id={titleId} className="modal-title">
          {title}
        </h3>
        {children}
        {actions && <div className="modal-actions">{actions}</div>}
      </div>
    </div>
  );
}

/** A wizard or other full panel as an overlay, without a title of its own. */
export function Overlay({ children }: { children: ReactNode }) {
  return (
    <div className="modal-backdrop" data-testid="modal-backdrop">
      <div role="dialog" aria-modal="true" className="modal-overlay">
        {children}
      </div>
    </div>
  );
}
