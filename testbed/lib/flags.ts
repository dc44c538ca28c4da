// The stand-in processes' command lines: "--name value" pairs, each name one of `known`, and
// those in `required` present. Answers {name: value} without the dashes.
export function parseFlags(
  argv: string[],
  known: string[],
  required: string[],
): Record<string, string | undefined> {
  const out: Record<string, string | undefined> = {};
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i] ?? '';
    const value = argv[i + 1];
    if (!known.includes(flag.slice(2)) || !flag.startsWith('--')) {
      throw new Error(`unknown option ${flag}`);
    }
    if (value === undefined) throw new Error(`${flag} needs a value`);
    out[flag.slice(2)] = value;
  }
  const missing = required.filter((name) => !out[name]);
  if (missing.length > 0) {
    throw new Error(`${missing.map((name) => `--${name}`).join(' and ')} are needed`);
  }
  return out;
}
