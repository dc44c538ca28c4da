// One cold launch, in the program or in the bare WebKitGTK program: the first contentful
// paint as a wall-clock time (the launcher subtracts its own clock at launch), read from the
// page's buffered paint entries so a paint before this suite was injected is never missed.
// Then, once the page has settled, it asks the launcher to read the window's memory.
//   paint: EPOCH_MS navigation NAV_MS
//   memory: now
import { args, note, test } from '../../web/e2e/harness';

const { settleMs } = args<{ settleMs: number }>();
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function firstContentfulPaint(): Promise<number> {
  return new Promise((resolve) => {
    const pick = (entries: PerformanceEntryList) =>
      entries.find((e) => e.name === 'first-contentful-paint');
    const seen = pick(performance.getEntriesByType('paint'));
    if (seen) {
      resolve(seen.startTime);
      return;
    }
    const observer = new PerformanceObserver((list) => {
      const entry = pick(list.getEntries());
      if (!entry) return;
      observer.disconnect();
      resolve(entry.startTime);
    });
    observer.observe({ type: 'paint', buffered: true });
  });
}

test(
  'the first contentful paint and the settled memory',
  async () => {
    const fcp = await firstContentfulPaint();
    note(`paint: ${(performance.timeOrigin + fcp).toFixed(1)} navigation ${fcp.toFixed(1)}`);
    await sleep(settleMs);
    note('memory: now');
    // The launcher reads /proc meanwhile; the window stays as it was until it has.
    await sleep(1500);
  },
  { timeoutMs: 120_000 },
);
