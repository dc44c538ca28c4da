// What the Integrations feature offers: the panel of the Notifications tab, its token call and
// its webhook formats.
export { IntegrationsPanel, type IntegrationsPanelProps } from './IntegrationsPanel';
export { IntegrationsSection } from './IntegrationsSection';
export {
  integrationTokenRequest,
  TOKEN_SCOPES,
  type TokenResult,
  type TokenScope,
  type TokenState,
} from './tokens';
export { WEBHOOK_FORMATS, type WebhookFormat } from './webhookFormats';
