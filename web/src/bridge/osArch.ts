// The processor architecture the shell's OS plug-in reports; null outside the shell or when it
// does not answer.
import { isNativeShell } from './linktapHttp';

export async function shellArch(): Promise<string | null> {
  if (!isNativeShell()) return null;
  try {
    const { arch } = await import('./shell/os');
    const value = await arch();
    return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
  } catch {
    return null;
  }
}
