import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

describe('main module', () => {
  it('mounts the app into #root with the product heading', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await import('./main');
    const heading = await screen.findByRole('heading', { level: 1 });
    expect(heading).toHaveTextContent('Berthlark');
    expect(document.getElementById('root')).toContainElement(heading);
  });
});
