// The run's failure artifacts, every text of which passes through the redactor before it is
// written.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const REDACTED = '<redacted>';

/**
 * Replaces every known secret in a text by "<redacted>": the value as it is, URL-encoded
 * (query strings), and JSON-escaped (logs that quote it).
 */
export class Redactor {
  private readonly values = new Set<string>();

  add(value: string | null | undefined): void {
    if (!value || value.length < 4) return;
    for (const form of [
      value,
      encodeURIComponent(value),
      new URLSearchParams({ v: value }).toString().slice(2),
      JSON.stringify(value).slice(1, -1),
    ]) {
      this.values.add(form);
    }
  }

  redact(text: string): string {
    let out = text;
    // Longest first, so a form that contains another is replaced whole.
    for (const v of [...this.values].sort((a, b) => b.length - a.length))
      out = out.split(v).join(REDACTED);
    return out;
  }

  get size(): number {
    return this.values.size;
  }
}

/** Writes failure artifacts into one folder; texts are redacted, pictures are taken redacted. */
export class Artifacts {
  constructor(
    readonly dir: string,
    private readonly redactor: Redactor,
  ) {}

  text(name: string, content: string): void {
    mkdirSync(this.dir, { recursive: true });
    writeFileSync(join(this.dir, name), this.redactor.redact(content));
  }

  json(name: string, value: unknown): void {
    this.text(name, JSON.stringify(value, null, 2) + '\n');
  }

  /** A picture whose secrets were blanked in the page before it was taken (see blankSecrets). */
  picture(name: string, png: Buffer): void {
    mkdirSync(this.dir, { recursive: true });
    writeFileSync(join(this.dir, name), png);
  }
}

/**
 * A page script that replaces every secret in the page's texts and field values with
 * "<redacted>", so a screenshot shows none. Used only once a step has failed.
 */
export const BLANK_SECRETS_SCRIPT = `
  const secrets = arguments[0];
  const clean = (s) => secrets.reduce((t, v) => t.split(v).join(${JSON.stringify(REDACTED)}), s);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const n = walker.currentNode;
    const next = clean(n.nodeValue);
    if (next !== n.nodeValue) n.nodeValue = next;
  }
  for (const el of document.querySelectorAll('input, textarea')) {
    if (clean(el.value) !== el.value) el.value = clean(el.value);
  }
`;
