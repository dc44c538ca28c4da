// One collapsible section of the router console: its header is a button that says whether it
// is open, the summary shows only while it is closed, and the first opening loads it.
import { useEffect, useRef, useState, type ReactNode } from 'react';

export interface RouterSectionProps {
  icon: string;
  title: string;
  /** Shown only while collapsed. */
  summary?: string;
  /** Runs once per mount, on the first expansion (also when it starts open). */
  onFirstOpen?: () => void;
  defaultOpen?: boolean;
  children?: ReactNode;
}

export function RouterSection({
  icon,
  title,
  summary,
  onFirstOpen,
  defaultOpen = false,
  children,
}: RouterSectionProps) {
  const [open, setOpen] = useState(defaultOpen);
  const opened = useRef(false);
  const firstOpen = useRef(onFirstOpen);
  useEffect(() => {
    firstOpen.current = onFirstOpen;
  });
  useEffect(() => {
    if (!open || opened.current) return;
    opened.current = true;
    firstOpen.current?.();
  }, [open]);
  return (
    <section className="glass-card router-section" aria-label={title}>
      <button
        type="button"
        className="section-header"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span>{`${icon} ${title}`}</span>
        {!open && summary ? <span className="status-chip">{summary}</span> : null}
        <span aria-hidden="true">{open ? ' ▾' : ' ▸'}</span>
      </button>
      {open && <div className="stack">{children}</div>}
    </section>
  );
}
