// Answers of route handlers: a plain value is a 200 JSON answer, `reply` sets the status, and a
// thrown HttpError becomes {"error": message} with its status.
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

// A JSON object body, or an empty object for none; anything else is a 400.
export function objectBody(body: unknown): Record<string, unknown> {
  if (body === undefined) return {};
  if (body && typeof body === 'object' && !Array.isArray(body)) return body as Record<string, unknown>;
  throw new HttpError(400, 'JSON object expected');
}
