// Mobile numbers as the contact record keeps them: "+" and 7 to 15 digits. The editor splits a
// stored number into a country calling code and the national part, and joins what was typed.

export interface DialCode {
  dial: string;
  iso: string;
  label: string;
}

function row(dial: string, iso: string, label: string): DialCode {
  return Object.freeze({ dial, iso, label });
}

export const COUNTRY_DIAL_CODES: readonly DialCode[] = Object.freeze([
  row('+1', 'US', 'United States'),
  row('+1', 'CA', 'Canada'),
  row('+52', 'MX', 'Mexico'),
  row('+44', 'GB', 'United Kingdom'),
  row('+61', 'AU', 'Australia'),
  row('+64', 'NZ', 'New Zealand'),
  row('+353', 'IE', 'Ireland'),
  row('+33', 'FR', 'France'),
  row('+49', 'DE', 'Germany'),
  row('+34', 'ES', 'Spain'),
  row('+39', 'IT', 'Italy'),
  row('+31', 'NL', 'Netherlands'),
  row('+32', 'BE', 'Belgium'),
  row('+41', 'CH', 'Switzerland'),
  row('+43', 'AT', 'Austria'),
  row('+351', 'PT', 'Portugal'),
  row('+30', 'GR', 'Greece'),
  row('+45', 'DK', 'Denmark'),
  row('+46', 'SE', 'Sweden'),
  row('+47', 'NO', 'Norway'),
  row('+358', 'FI', 'Finland'),
  row('+48', 'PL', 'Poland'),
  row('+420', 'CZ', 'Czechia'),
  row('+27', 'ZA', 'South Africa'),
  row('+55', 'BR', 'Brazil'),
  row('+54', 'AR', 'Argentina'),
  row('+56', 'CL', 'Chile'),
  row('+57', 'CO', 'Colombia'),
  row('+91', 'IN', 'India'),
  row('+81', 'JP', 'Japan'),
  row('+82', 'KR', 'South Korea'),
  row('+86', 'CN', 'China'),
  row('+65', 'SG', 'Singapore'),
  row('+60', 'MY', 'Malaysia'),
  row('+63', 'PH', 'Philippines'),
  row('+66', 'TH', 'Thailand'),
  row('+62', 'ID', 'Indonesia'),
  row('+971', 'AE', 'United Arab Emirates'),
  row('+972', 'IL', 'Israel'),
  row('+90', 'TR', 'Türkiye'),
]);

const DEFAULT_DIAL = '+1';

// Longest first, so "+420" is tried before "+44" and "+44" before "+4…".
const DIALS_LONGEST_FIRST: readonly string[] = [
  ...new Set(COUNTRY_DIAL_CODES.map((c) => c.dial)),
].sort((a, b) => b.length - a.length);

function digitsOf(text: string): string {
  return text.replace(/\D/g, '');
}

export interface SplitPhone {
  dial: string;
  national: string;
}

/** A stored number as its calling code and national digits. */
export function splitPhone(stored: string | null | undefined): SplitPhone {
  const text = (stored ?? '').trim();
  if (text === '') return { dial: DEFAULT_DIAL, national: '' };
  const digits = digitsOf(text);
  if (!text.startsWith('+')) return { dial: DEFAULT_DIAL, national: digits };
  for (const dial of DIALS_LONGEST_FIRST) {
    const code = dial.slice(1);
    if (digits.startsWith(code) && digits.length > code.length)
      return { dial, national: digits.slice(code.length) };
  }
  return { dial: DEFAULT_DIAL, national: digits };
}

export type NormalizedPhone = { valid: true; value: string } | { valid: false };

function ofDigits(digits: string): NormalizedPhone {
  return digits.length >= 7 && digits.length <= 15
    ? { valid: true, value: `+${digits}` }
    : { valid: false };
}

/**
 * What was typed under the chosen calling code, as a stored number. A number typed with "+"
 * keeps its own code; otherwise the chosen one goes in front unless it is already there.
 */
export function normalizePhone(dial: string, typed: string): NormalizedPhone {
  const text = typed.trim();
  if (text.startsWith('+')) return ofDigits(digitsOf(text));
  const code = digitsOf(dial) || '1';
  const digits = digitsOf(text);
  if (digits === '') return { valid: false };
  if (digits.startsWith(code) && digits.length > code.length) return ofDigits(digits);
  return ofDigits(code + digits);
}

/** "{dial} {national}", or "" without a national part. */
export function formatPhone(stored: string | null | undefined): string {
  const { dial, national } = splitPhone(stored);
  return national === '' ? '' : `${dial} ${national}`;
}
