// What the account feature offers other features: the demo account's address.
export { DEMO_EMAIL, isDemoEmail } from './demoAccount';
