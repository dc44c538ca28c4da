// The welcome e-mail: asked for after every resolved sign-in; the cloud decides whether one
// goes out. Nothing of it reaches the user; failures go to the console.
import { cloudCall, recordingFetch, type CloudOptions } from '../core/cloudApi';

export async function requestWelcomeEmail(
  getToken: () => Promise<string | null> | string | null,
  options: Omit<CloudOptions, 'getToken'> = {},
): Promise<void> {
  try {
    const recorder = recordingFetch(options.fetchFn);
    const result = await cloudCall<{ sent?: unknown; reason?: unknown }>({
      ...options,
      getToken,
      fetchFn: recorder.fetchFn,
      method: 'POST',
      path: '/api/auth/welcome',
    });
    if (result === null) return;
    if (result.status === 0) {
      const failure = recorder.failure();
      const message = failure instanceof Error ? failure.message : String(failure ?? 'no answer');
      console.warn(`welcome email: request failed — ${message}`);
    } else if (result.status < 200 || result.status >= 300) {
      console.warn(`welcome email: HTTP ${result.status}`, result.json);
    } else if (result.json?.sent === false) {
      const reason = typeof result.json.reason === 'string' ? result.json.reason : '';
      console.info(`welcome email: not sent — ${reason || 'no reason given'}`);
    }
  } catch (e) {
    console.warn(`welcome email: request failed — ${e instanceof Error ? e.message : String(e)}`);
  }
}
