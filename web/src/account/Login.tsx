// The sign-in chunk: loaded on demand by the screens that show the sign-in form.
export { LoginForm, LoginForm as default, type LoginFormProps } from './LoginForm';
export {
  CreateAccountCard,
  PendingLinkCard,
  ResetPasswordPanel,
  TermsCheckbox,
} from './LoginCards';
