// A fetch for the agent cards' unit tests that answers the cloud API by method and path from a
// table the test sets, and records each request.
import { vi } from 'vitest';

export interface CloudRequestSeen {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
}

export type CloudAnswer = { status: number; body?: unknown } | (() => Promise<never>);

export function cloudFetch(table: Record<string, CloudAnswer>) {
  const seen: CloudRequestSeen[] = [];
  const fetchFn = vi.fn(async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const method = init.method ?? 'GET';
    seen.push({
      method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
    });
    const answer = table[`${method} ${url.pathname}`];
    if (answer === undefined) return new Response('{"error":"not found"}', { status: 404 });
    if (typeof answer === 'function') return answer();
    return new Response(answer.body === undefined ? '' : JSON.stringify(answer.body), {
      status: answer.status,
    });
  });
  return { fetchFn, seen };
}
