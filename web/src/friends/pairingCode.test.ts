// Sharing the pairing code: the sentence through the share sheet, the bare code to the clipboard.
import { describe, expect, it, vi } from 'vitest';
import { sharePairingCode } from './pairingCode';

describe('sharePairingCode', () => {
  it.each<[string, string, () => Promise<void>]>([
    ['Sea Otter', 'Add Sea Otter on Berthlark with pairing code K7QM2XPA', async () => {}],
    ['  ', 'Add my vessel on Berthlark with pairing code K7QM2XPA', async () => {}],
    [
      'Sea Otter',
      'Add Sea Otter on Berthlark with pairing code K7QM2XPA',
      () => Promise.reject(new Error('AbortError')),
    ],
  ])(
    'with a sheet shares the sentence for %j and reports shared',
    async (name, sentence, answer) => {
      const share = vi.fn(answer);
      const writeText = vi.fn(async () => {});
      const nav = { share, clipboard: { writeText } } as unknown as Navigator;
      expect(await sharePairingCode('K7QM2XPA', name, nav)).toBe('shared');
      expect(share).toHaveBeenCalledWith({ text: sentence });
      expect(writeText).not.toHaveBeenCalled();
    },
  );

  it.each<[string, Partial<Navigator>, string]>([
    ['a clipboard', { clipboard: { writeText: async () => {} } as unknown as Clipboard }, 'copied'],
    [
      'a clipboard that refuses',
      {
        clipboard: { writeText: () => Promise.reject(new Error('denied')) } as unknown as Clipboard,
      },
      'failed',
    ],
    [
      'a clipboard that throws',
      {
        clipboard: {
          writeText: () => {
            throw new Error('denied');
          },
        } as unknown as Clipboard,
      },
      'failed',
    ],
    ['nothing at all', {}, 'failed'],
  ])('without a sheet, with %s, copies the code alone', async (_name, nav, outcome) => {
    const writeText = nav.clipboard ? vi.spyOn(nav.clipboard, 'writeText') : null;
    expect(await sharePairingCode('K7QM2XPA', 'Sea Otter', nav)).toBe(outcome);
    if (writeText) expect(writeText).toHaveBeenCalledWith('K7QM2XPA');
  });
});
