// The systems view: the sub-navigation of the ten sections and the chosen section's page. The
// Fresh Water page stays mounted whatever shows, so the valve panels keep polling and keep
// listening for the flood alarm.
import { useEffect, useRef, type ComponentType } from 'react';
import { FRESH_WATER_PAGE, POWER_PAGES, SECTION_PAGES, type SectionPageProps } from './pages';
import { SYSTEMS_SECTIONS, type SectionKey } from './views';

export interface SystemsViewProps {
  active: boolean;
  section: SectionKey;
  onSection: (section: SectionKey) => void;
}

function Slot({
  page: Page,
  ...props
}: SectionPageProps & { page: ComponentType<SectionPageProps> | null }) {
  return Page ? <Page {...props} /> : null;
}

export function SystemsView({ active, section, onSection }: SystemsViewProps) {
  const current = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!active) return;
    // jsdom and older engines lack it; the row then simply does not scroll.
    current.current?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
  }, [active, section]);

  const water = section === 'water';
  return (
    <div className="systems-view" hidden={!active}>
      <nav className="subnav" aria-label="Systems">
        {SYSTEMS_SECTIONS.map((s) => {
          const on = s.key === section;
          return (
            <button
              key={s.key}
              ref={on ? current : undefined}
              type="button"
              className={on ? 'active' : undefined}
              aria-current={on ? 'page' : undefined}
              style={{ ['--tab-color' as string]: s.color }}
              onClick={() => onSection(s.key)}
            >
              <span aria-hidden="true">{s.icon}</span> {s.label}
            </button>
          );
        })}
      </nav>
      <div hidden={!water}>
        <Slot page={FRESH_WATER_PAGE} onSection={onSection} />
      </div>
      {active && section === 'power' && (
        <div>
          {POWER_PAGES.map((page, i) => (
            <Slot key={i} page={page} onSection={onSection} />
          ))}
        </div>
      )}
      {active && section !== 'water' && section !== 'power' && (
        <Slot page={SECTION_PAGES[section]} onSection={onSection} />
      )}
    </div>
  );
}
