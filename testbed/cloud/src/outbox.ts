// Messages the cloud would send (e-mails, codes): kept for tests instead of leaving the machine.
export interface OutboxMessage {
  id: number;
  at: number;
  kind: string;
  to: string;
  [field: string]: unknown;
}

export class Outbox {
  private messages: OutboxMessage[] = [];
  private nextId = 1;

  send(at: number, kind: string, to: string, fields: Record<string, unknown> = {}): void {
    this.messages.push({ ...fields, id: this.nextId++, at, kind, to });
  }

  list(): OutboxMessage[] {
    return this.messages.slice();
  }

  clear(): void {
    this.messages = [];
  }
}
