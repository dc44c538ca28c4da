// What the account feature offers other features: the demo account's address, the consent
// request of an added notification address and the user document's contact record.
export { DEMO_EMAIL, isDemoEmail } from './demoAccount';
export { requestNotifyConsent } from './verification';
export { contactOf, type ContactRecord } from './contact';
