// The systems view over the real pages: each Shelly section shows its page once loaded.
import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { SystemsView } from './SystemsView';
import type { SectionKey } from './views';

setupProfile();

const show = (section: SectionKey) =>
  render(<SystemsView active section={section} onSection={() => undefined} />);

describe('the Shelly pages in their sections', () => {
  it('power: the batteries above shore power', async () => {
    show('power');
    const batteries = await screen.findByRole('heading', { name: 'Batteries (10-26v)' });
    const shore = await screen.findByRole('heading', { name: 'Shore Power (120v/240v)' });
    expect(
      batteries.compareDocumentPosition(shore) & Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
  });

  it.each<[SectionKey, string]>([
    ['flood', 'High Water / Flood Sensors'],
    ['environment', 'Environment (Temp / Humidity)'],
    ['switches', 'Control'],
  ])('%s', async (section, title) => {
    show(section);
    expect(await screen.findByRole('heading', { name: title })).toBeVisible();
    expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-label'))).toEqual([title]);
  });
});
