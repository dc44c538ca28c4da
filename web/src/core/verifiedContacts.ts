// The alternative address the cloud confirmed for a user (`verifiedContacts/{uid}`, field
// `altEmail`), written by the cloud only. "" stands for none: the document or the field is
// missing, or it cannot be read.
import { useEffect, useState } from 'react';
import { getDocument, subscribeDocument, type DocData } from './docs';
import { normalizeEmail } from './sharing';

const COLLECTION = 'verifiedContacts';

function altEmailOf(data: DocData | null): string {
  return typeof data?.altEmail === 'string' ? normalizeEmail(data.altEmail) : '';
}

/** The address as the server has it now. */
export async function readVerifiedAltEmail(uid: string): Promise<string> {
  if (!uid) return '';
  try {
    return altEmailOf(await getDocument([COLLECTION, uid]));
  } catch {
    return '';
  }
}

/** The address confirmed for `uid`, kept live. */
export function useVerifiedAltEmail(uid: string | null | undefined): string {
  const id = uid ?? '';
  const [seen, setSeen] = useState({ uid: '', altEmail: '' });
  useEffect(() => {
    if (!id) return;
    return subscribeDocument(
      [COLLECTION, id],
      (data) => setSeen({ uid: id, altEmail: altEmailOf(data) }),
      () => setSeen({ uid: id, altEmail: '' }),
    );
  }, [id]);
  // An answer for the previous user is not this user's.
  return id !== '' && seen.uid === id ? seen.altEmail : '';
}
