// The local edits of the active vehicle that the cloud's copy does not hold yet. A document
// applied while they wait keeps them: a version older than an edit (one read before the edit
// was pushed, or before its write reached the listener) must not put the old value back.
//
// An edit is confirmed by a server version holding it. Once the write that carried it has been
// acknowledged, every later server version includes it, so a version that still differs is a
// newer change from elsewhere: after the acknowledgement, the edits give way at the second
// periodic check, by which time the listener has long had the server's version.
import type { DocData } from './docs';

const CHECKS_AFTER_ACK = 2;

function docText(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

export class UnconfirmedEdits {
  private vid = '';
  /** Key → the local value not yet confirmed. */
  private values = new Map<string, string>();
  /** The local values last seen, so an edit is told from a document applied over them. */
  private baseline: Readonly<Record<string, string | undefined>> | null = null;
  /** Writes of these edits under way. */
  private inFlight = 0;
  /** Periodic checks since the last write was acknowledged; null while none is. */
  private checksSinceAck: number | null = null;

  /** Forgets every edit (another vehicle or user, or sync switched off). */
  reset(vid = ''): void {
    this.vid = vid;
    this.values.clear();
    this.baseline = null;
    this.inFlight = 0;
    this.checksSinceAck = null;
  }

  /** The local values as they stand after a change that is not an edit (a document applied). */
  observe(vid: string, local: Readonly<Record<string, string | undefined>>): void {
    if (vid !== this.vid) this.reset(vid);
    this.baseline = { ...local };
  }

  /** A local edit: the values to be pushed that changed since they were last seen. */
  noteEdit(vid: string, pushed: Readonly<Record<string, string | undefined>>): void {
    if (vid !== this.vid) this.reset(vid);
    const before = this.baseline;
    this.baseline = { ...pushed };
    // Nothing seen before it: which keys it changed cannot be told.
    if (before === null) return;
    for (const [key, value] of Object.entries(pushed)) {
      if (value === undefined) continue;
      if (before[key] !== value || this.values.has(key)) this.values.set(key, value);
    }
    // A new edit waits for a write of its own.
    if (this.values.size > 0) this.checksSinceAck = null;
  }

  /** A write of the edits starts; the returned function reports whether it was accepted. */
  sending(vid: string): (accepted: boolean) => void {
    if (vid !== this.vid || this.values.size === 0) return () => undefined;
    this.inFlight += 1;
    return (accepted) => {
      if (vid !== this.vid) return;
      this.inFlight = Math.max(0, this.inFlight - 1);
      // A refused write leaves nothing for the cloud to confirm; the failure is shown instead.
      if (!accepted) this.values.clear();
      else if (this.inFlight === 0) this.checksSinceAck = 0;
    };
  }

  /** A version of the document from the server: the edits it holds are confirmed. */
  confirmFrom(vid: string, doc: DocData): void {
    if (vid !== this.vid) return;
    for (const [key, value] of this.values)
      if (docText(doc[key]) === value) this.values.delete(key);
  }

  /** A periodic check went by. */
  tick(): void {
    if (this.checksSinceAck === null || this.inFlight > 0) return;
    this.checksSinceAck += 1;
    if (this.checksSinceAck >= CHECKS_AFTER_ACK) this.reset(this.vid);
  }

  /** `doc` with the edits still unconfirmed put over it, for `vid`. */
  over(vid: string, doc: DocData): DocData {
    if (vid !== this.vid || this.values.size === 0) return doc;
    return { ...doc, ...Object.fromEntries(this.values) };
  }
}
