// What the account feature offers other features: the demo account's address and the consent
// request of an added notification address.
export { DEMO_EMAIL, isDemoEmail } from './demoAccount';
export { requestNotifyConsent } from './verification';
