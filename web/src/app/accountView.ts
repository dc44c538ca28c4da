// The Account page with its Danger Zone filled, loaded as one piece.
import { DeleteAccountControl } from '../account/DeleteAccountControl';
import { fillAccountSlots } from '../account/accountSlots';

fillAccountSlots({ DeleteAccountControl });

export { AccountPage } from '../account/AccountSettings';
