// The user's contacts as the Account page keeps them. The confirmed alternative address is a
// service of its own, since crew invitations are addressed to it too.
export { useVerifiedAltEmail } from '../core/verifiedContacts';
