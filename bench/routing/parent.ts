// What every routing case shares: the parent runs each engine in its own `node --expose-gc`
// child (so one engine's heap never counts against the next) and appends its rows for bench/run;
// the children measure with the helpers below.
import { spawnSync } from "node:child_process";
import { appendFileSync } from "node:fs";

declare const gc: () => void;

/** Runs this case's bundle again with `args` and returns the JSON of the child's last line. */
export function child(args: string[]): any {
  const r = spawnSync(
    process.execPath,
    ["--expose-gc", "--max-old-space-size=8192", process.argv[1]!, ...args],
    {
      encoding: "utf8",
      maxBuffer: 1 << 24,
    },
  );
  if (r.status !== 0)
    throw new Error(`child ${args.join(" ")} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split("\n").at(-1)!);
}

/** Appends the rows, one JSON line each, to the file bench/run named (none: nothing). */
export function writeRows(rowsFile: string | undefined, rows: object[]): void {
  if (rowsFile)
    appendFileSync(
      rowsFile,
      rows.map((r) => JSON.stringify(r) + "\n").join(""),
    );
}

export const mb = (b: number) => (b / 1e6).toFixed(1);

export const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s[(s.length - 1) >> 1]! + s[s.length >> 1]!) / 2 : NaN;
};

/** Live memory after a full collection: the heap and the typed arrays' buffers. */
export const memory = () => {
  gc();
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
};

export const peakRss = () => process.resourceUsage().maxRSS * 1024;
