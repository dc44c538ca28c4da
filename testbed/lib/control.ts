// A call to a stand-in's control API (`/__testbed/<path>` on its control port): JSON in and out;
// any answer but 200 is an error naming the stand-in.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-ins' JSON answers, whose shape each caller knows */
export async function controlCall(
  who: string,
  base: string,
  method: string,
  path: string,
  body?: unknown,
): Promise<any> {
  const r = await fetch(`${base}/__testbed/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // Long enough for a loaded machine; it only stops a dead stand-in from holding the suite.
    signal: AbortSignal.timeout(60_000),
  });
  const text = await r.text();
  if (r.status !== 200)
    throw new Error(`${who} control ${method} ${path}: HTTP ${r.status} ${text}`);
  return JSON.parse(text);
}
