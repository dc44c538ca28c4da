// A 4-leg auto-route across the bay in the real program, through the routing worker's host and
// then on the page's own thread (the baseline), each timed by the page's animation frames: the
// longest gap between two frames, the frames over 50 ms, and the wall time.
import { createElement, useState } from "react";
import { createRoot } from "react-dom/client";
import { BuildPathCard } from "../../web/src/planner/BuildPathCard";
import { DEFAULT_PLANNER_SETTINGS } from "../../web/src/planner/plannerSettings";
import type { RouteWaypoint, TripRoute } from "../../web/src/planner/route";
import {
  createRoutingHost,
  inPageHost,
  type RoutingHost,
} from "../../web/src/planner/routingHost";
import type { AutoRoutePlan } from "../../web/src/planner/routing/autoRoute";
import { note, takeOverPage, test, until } from "../../web/e2e/harness";

const wp = (id: string, lon: number, lat: number): RouteWaypoint => ({
  id,
  name: id,
  lon,
  lat,
  via: "placed",
});
const route = (id: string): TripRoute => ({
  id,
  name: "Round the bay",
  waypoints: [
    wp("Outer Mark", -83.44, 43.985),
    wp("East Buoy", -83.34, 43.975),
    wp("Anchorage", -83.39, 44.035),
    wp("North Water", -83.42, 44.055),
    wp("South Water", -83.35, 43.95),
  ],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 1,
});
const settings = { ...DEFAULT_PLANNER_SETTINGS, draftM: 1.5 };

async function measure(label: string, host: RoutingHost): Promise<void> {
  const el = document.createElement("div");
  document.body.append(el);
  const root = createRoot(el);
  let done = false;
  function Page() {
    const [plan, setPlan] = useState<AutoRoutePlan | null>(null);
    return createElement(BuildPathCard, {
      route: route(label),
      settings,
      plan,
      onPlan: (p: AutoRoutePlan | null) => {
        if (p) done = true;
        setPlan(p);
      },
      onApply: () => {},
      host,
    });
  }
  root.render(createElement(Page));
  const button = () =>
    [...el.querySelectorAll("button")].find(
      (b) => b.textContent === "Auto-route",
    );
  await until(() => button()?.disabled === false, "the enabled button");
  const gaps: number[] = [];
  let last = performance.now();
  let watching = true;
  const frame = (t: number) => {
    gaps.push(t - last);
    last = t;
    if (watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame((t) => {
    last = t;
    requestAnimationFrame(frame);
  });
  const t0 = performance.now();
  button()?.click();
  await until(() => done, `the ${label} plan`, 300_000);
  const wallMs = performance.now() - t0;
  watching = false;
  await until(
    () => el.textContent?.includes("Built as 4 legs") === true,
    "a 4-leg report",
  );
  const longest = Math.max(0, ...gaps);
  note(
    `shell-run ${label}: longest frame gap ${longest.toFixed(1)} ms, ${gaps.filter((g) => g > 50).length} frames over 50 ms of ${gaps.length}, wall ${wallMs.toFixed(0)} ms`,
  );
  root.unmount();
  el.remove();
}

test(
  "a 4-leg auto-route through the worker, then on the page",
  async () => {
    await takeOverPage();
    // The page's first build pays for its own start (first requests, first report) whichever
    // host runs it: a warm-up build goes first, reported apart.
    await measure("warm-up", inPageHost());
    await measure("worker", createRoutingHost());
    await measure("in-page", inPageHost());
  },
  { timeoutMs: 700_000 },
);
