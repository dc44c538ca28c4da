// Results of the bridge's HTTP wrappers.

/** What `lan_http_request` answers: header names are lower case. */
export interface LanHttpResponse {
  status: number;
  body: string;
  headers: Record<string, string>;
}

/** The part of a fetch Response that callers of the bridge rely on. */
export interface FetchLikeResponse {
  readonly ok: boolean;
  readonly status: number;
  text(): Promise<string>;
  json<T = unknown>(): Promise<T>;
}

export interface RoutedResponse extends FetchLikeResponse {
  /** The header's value, matched ignoring letter case, or null. */
  getHeader(name: string): string | null;
}
