// Handing on the vessel's pairing code: through the system share sheet as a sentence, or, where
// there is none, the bare code to the clipboard (a sentence would not paste into the code field).
export type ShareOutcome = 'shared' | 'copied' | 'failed';

type Sharing = Pick<Navigator, 'share' | 'clipboard'>;

const here = (): Partial<Sharing> => (typeof navigator === 'undefined' ? {} : navigator);

export function canSharePairingCode(nav: Partial<Sharing> = here()): boolean {
  return typeof nav.share === 'function';
}

export function pairingShareText(code: string, publicName: string): string {
  return `Add ${publicName.trim() || 'my vessel'} on Berthlark with pairing code ${code}`;
}

export async function sharePairingCode(
  code: string,
  publicName: string,
  nav: Partial<Sharing> = here(),
): Promise<ShareOutcome> {
  if (canSharePairingCode(nav)) {
    try {
      await nav.share?.({ text: pairingShareText(code, publicName) });
    } catch {
      // Dismissing the sheet is a choice, not a failure.
    }
    return 'shared';
  }
  try {
    if (!nav.clipboard) return 'failed';
    await nav.clipboard.writeText(code);
    return 'copied';
  } catch {
    return 'failed';
  }
}
