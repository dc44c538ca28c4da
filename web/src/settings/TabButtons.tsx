// A row of tab buttons; the current one is the primary button.
import type { ReactNode } from 'react';

export interface TabButtonsProps<K extends string> {
  tabs: readonly { key: K; label: string }[];
  current: K;
  onChoose: (key: K) => void;
  label: string;
  /** Something to show on a tab's button after its label (a dot, a count). */
  badge?: Partial<Record<K, ReactNode>>;
}

export function TabButtons<K extends string>({
  tabs,
  current,
  onChoose,
  label,
  badge,
}: TabButtonsProps<K>) {
  return (
    <div role="tablist" aria-label={label} style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
      {tabs.map((t) => (
        <button
          key={t.key}
          type="button"
          role="tab"
          aria-selected={t.key === current}
          className={t.key === current ? 'btn-primary' : 'btn-secondary'}
          onClick={() => onChoose(t.key)}
          style={{ position: 'relative' }}
        >
          {t.label}
          {badge?.[t.key]}
        </button>
      ))}
    </div>
  );
}

/** The 8 px red dot on a tab that has news. */
export function RedDot({ label }: { label: string }) {
  return (
    <span
      role="img"
      aria-label={label}
      style={{
        position: 'absolute',
        top: 4,
        right: 4,
        width: 8,
        height: 8,
        borderRadius: '50%',
        background: 'var(--accent-red)',
      }}
    />
  );
}
