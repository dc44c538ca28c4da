// Each hub answer that measured water adds its litres to the current hour, and the history
// hook then stores the whole history under its key. The local history is never pruned, so this
// cost grows with it: a year of hourly entries (8,760) against one day (24), in the same run.
// The names carry the stored size; the summary gives the ratio.
import { bench, describe } from "vitest";
import {
  addLitresToHour,
  hourKey,
  saveUsageHistory,
  usageHistoryKey,
  type UsageHistory,
} from "../../web/src/valve/valveHistory";

const HOUR_MS = 3_600_000;
const now = Date.parse("2026-03-01T12:30:00Z");

/** `hours` full hours before the current one, with varied amounts. */
function history(hours: number): UsageHistory {
  const h: UsageHistory = {};
  for (let i = 1; i <= hours; i++) h[hourKey(now - i * HOUR_MS)] = 0.5 + (i % 37) / 10;
  return h;
}

function storedSize(id: string, h: UsageHistory): string {
  saveUsageHistory(id, h);
  const chars = localStorage.getItem(usageHistoryKey(id))?.length ?? 0;
  return chars >= 10_000 ? `${Math.round(chars / 1000)} KB` : `${chars} B`;
}

localStorage.clear();
let year = history(8760);
let day = history(24);
const yearSize = storedSize("bench-year", addLitresToHour(year, now, 0.25));
const daySize = storedSize("bench-day", addLitresToHour(day, now, 0.25));

describe("add litres to the current hour and store the history", () => {
  bench(`a year of hourly entries (8,760; ${yearSize} stored)`, () => {
    year = addLitresToHour(year, now, 0.25);
    saveUsageHistory("bench-year", year);
  });

  bench(`one day (24; ${daySize} stored)`, () => {
    day = addLitresToHour(day, now, 0.25);
    saveUsageHistory("bench-day", day);
  });
});
