// Profile keys whose values are secrets. They live in the platform's protected secret store
// (through the secret cache), never in plain local storage. Features that bring a new secret
// key add it here and nowhere else.

export interface SecretKeySet {
  /** Keys matched as a whole. */
  readonly exact: readonly string[];
  /** Families of per-vehicle or per-device keys, matched by their beginning. */
  readonly prefixes: readonly string[];
}

export const SECRET_KEYS: SecretKeySet = Object.freeze({
  exact: Object.freeze([
    // The Device Password cache: the password and the vehicle it is bound to travel together.
    'sh_local_password',
    'sh_local_password_vid',
    'sh_webhook_secret',
    'sh_auth_key',
    'lt_router_backups',
  ]),
  prefixes: Object.freeze([
    'sh_wifi_', // sh_wifi_<vid>
    'lt_hub_key_', // lt_hub_key_<vid>
    'lt_hublite_key_', // lt_hublite_key_<vid>_<device>
    'lt_hub_shelly_armed_', // lt_hub_shelly_armed_<vid>: the webhook secret the hub was armed with
    'net_cred_', // net_cred_<deviceId>
    'gps_cred_', // gps_cred_<sourceId>: a position source's own router sign-in
  ]),
});

export function isSecretKey(key: string): boolean {
  return SECRET_KEYS.exact.includes(key) || SECRET_KEYS.prefixes.some((p) => key.startsWith(p));
}
