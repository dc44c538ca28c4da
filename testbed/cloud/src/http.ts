// Answers of route handlers: a plain value is a 200 JSON answer, `reply` sets the status,
// `rawReply` passes a body on as it is (no JSON, possibly empty), and a thrown HttpError becomes
// {"error": message} with its status.
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {}
}

export function reply(status: number, body: unknown): Reply {
  return new Reply(status, body);
}

export class RawReply {
  constructor(
    readonly status: number,
    readonly text: string | Uint8Array,
    readonly contentType: string | null,
  ) {}
}

/** TEXT may be bytes (a tile): passed on as they are. */
export function rawReply(
  status: number,
  text: string | Uint8Array,
  contentType: string | null = null,
): RawReply {
  return new RawReply(status, text, contentType);
}

// A JSON object body, or an empty object for none; anything else is a 400.
export function objectBody(body: unknown): Record<string, unknown> {
  if (body === undefined) return {};
  if (body && typeof body === 'object' && !Array.isArray(body))
    return body as Record<string, unknown>;
  throw new HttpError(400, 'JSON object expected');
}
