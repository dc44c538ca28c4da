// The card "Build a path": auto-routes the route's placed waypoints in the routing worker, shows
// progress with a way to stop, and reports the plan. A build never outlives what it was built
// for: a change of route or boat, a new build or leaving the card cancels it unseen.
import { useEffect, useRef, useState } from 'react';
import { buildPathReport, type ReportBlock } from './buildPathReport';
import type { PlannerSettings } from './plannerSettings';
import { placedWaypoints, type TripRoute } from './route';
import { createRoutingHost, type RoutingHost, type RoutingRun } from './routingHost';
import type { AutoRoutePlan, AutoRouteProgress } from './routing/autoRoute';

export const BUILD_PATH_TITLE = 'Build a path';
export const AUTO_ROUTE_BUTTON = 'Auto-route';
export const BUILDING = 'Building…';
export const CANCEL_BUTTON = 'Cancel';
export const USE_PATH_BUTTON = 'Use this path';
export const FEW_PLACES_HINT =
  'Auto-routing needs somewhere to start and somewhere to go — add a departure and a destination, and up to ten stops in between.';
export const NO_DRAFT_HINT =
  'Set your boat’s draft in Trip Settings first — the button is at the top of this page. Without a draft there is nothing to route around.';
export const CANCELLED_TEXT = 'Auto-routing was cancelled. Nothing has been drawn.';
export const BUILD_PATH_FOOTER =
  'A path is built from charted depth areas, land and charted dangers. It is a suggestion from chart data, not a course — it does not know about traffic, rules of the road, local knowledge, or anything the chart does not record. On the Great Lakes, depths are read directly from NOAA’s own ENC chart cells; where NOAA charts no land (the Great Lakes), shorelines come from OpenStreetMap data — © OpenStreetMap contributors, ODbL. Beyond the US border, where NOAA charts nothing, depth comes from NOAA NCEI survey bathymetry — survey data, not a nautical chart.';

export const legsToBuild = (places: number) =>
  `${places - 1} legs to build, between ${places} places.`;
export const progressLine = (p: AutoRouteProgress) =>
  `Leg ${p.leg} of ${p.legs} · ${p.requests} chart request(s) so far`;
export const failedText = (message: string) =>
  `Auto-routing stopped unexpectedly (${message}). Nothing has been drawn.`;

export interface BuildPathCardProps {
  route: TripRoute | null;
  settings: PlannerSettings;
  plan: AutoRoutePlan | null;
  onPlan: (plan: AutoRoutePlan | null) => void;
  onApply: (plan: AutoRoutePlan) => void;
  /** The routing worker's host unless a test hands in another. */
  host?: RoutingHost;
}

let workerHost: RoutingHost | null = null;
const defaultHost = () => (workerHost ??= createRoutingHost());

function Block({ block }: { block: ReportBlock }) {
  if (block.kind === 'list')
    return (
      <ul>
        {block.items.map((item, i) => (
          <li key={i}>{item}</li>
        ))}
      </ul>
    );
  return (
    <p className={block.warning ? 'build-path-warning' : undefined}>
      {block.spans.map((s, i) => (typeof s === 'string' ? s : <strong key={i}>{s.bold}</strong>))}
    </p>
  );
}

export function BuildPathCard({
  route,
  settings,
  plan,
  onPlan,
  onApply,
  host,
}: BuildPathCardProps) {
  const [progress, setProgress] = useState<AutoRouteProgress | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const current = useRef<RoutingRun | null>(null);
  const onPlanRef = useRef(onPlan);
  useEffect(() => {
    onPlanRef.current = onPlan;
  });

  const places = route ? placedWaypoints(route) : [];
  const running = progress !== null;
  const draft = settings.draftM;
  const canBuild = !running && places.length >= 2 && draft !== null;

  /** Ends the running build without a word; its outcome is never shown. */
  const drop = () => {
    const run = current.current;
    current.current = null;
    run?.cancel();
    setProgress(null);
  };

  // What a plan is built for: the route as saved and the boat's depth.
  const builtFor = `${route?.id ?? ''}|${route?.updatedAt ?? ''}|${draft ?? ''}|${settings.keelClearanceM ?? ''}`;
  const lastBuiltFor = useRef(builtFor);
  useEffect(() => {
    if (lastBuiltFor.current === builtFor) return;
    lastBuiltFor.current = builtFor;
    if (current.current) drop();
    setNotice(null);
    onPlanRef.current(null);
  }, [builtFor]);
  useEffect(
    () => () => {
      const run = current.current;
      current.current = null;
      run?.cancel();
    },
    [],
  );

  function build() {
    if (!canBuild || draft === null) return;
    drop();
    onPlan(null);
    setNotice(null);
    setProgress({ leg: 1, legs: places.length - 1, requests: 0 });
    // A host may report progress before `run` returns; that is the first leg, already shown.
    let run: RoutingRun | null = null;
    run = (host ?? defaultHost()).run(
      places,
      {
        draftM: draft,
        keelClearanceM: settings.keelClearanceM ?? 0,
        allowUnsurveyed: settings.allowUnsurveyed,
        routingModel: settings.routingModel,
      },
      (p) => {
        if (run !== null && current.current === run) setProgress(p);
      },
    );
    const started = run;
    current.current = started;
    void started.result.then((outcome) => {
      if (current.current !== started) return;
      current.current = null;
      setProgress(null);
      if (outcome.kind === 'plan') onPlanRef.current(outcome.plan);
      else if (outcome.kind === 'cancelled') setNotice(CANCELLED_TEXT);
      else setNotice(failedText(outcome.message));
    });
  }

  function cancel() {
    const run = current.current;
    if (!run) return;
    current.current = null;
    run.cancel();
    setProgress(null);
    setNotice(CANCELLED_TEXT);
  }

  const hint =
    places.length < 2
      ? FEW_PLACES_HINT
      : draft === null
        ? NO_DRAFT_HINT
        : places.length > 2 && !plan && !running
          ? legsToBuild(places.length)
          : null;
  const report = plan ? buildPathReport(plan, settings) : null;

  return (
    <section className="card build-path" aria-label={BUILD_PATH_TITLE}>
      <div className="build-path-head">
        <h3>{BUILD_PATH_TITLE}</h3>
        <button type="button" disabled={!canBuild} onClick={build}>
          {running ? BUILDING : AUTO_ROUTE_BUTTON}
        </button>
      </div>
      {running && (
        <div className="build-path-progress" role="status">
          <span>{progressLine(progress)}</span>{' '}
          <button type="button" onClick={cancel}>
            {CANCEL_BUTTON}
          </button>
        </div>
      )}
      {hint && <p className="build-path-hint">{hint}</p>}
      {notice && <p className="build-path-notice">{notice}</p>}
      {report && (
        <div className="build-path-report" data-usable={report.usable}>
          {report.sections.map((section, i) => (
            <div key={i} className={`build-path-${section.kind}`}>
              {section.blocks.map((b, j) => (
                <Block key={j} block={b} />
              ))}
            </div>
          ))}
          {report.usable && plan && (
            <button type="button" onClick={() => onApply(plan)}>
              {USE_PATH_BUTTON}
            </button>
          )}
        </div>
      )}
      <p className="build-path-footer">{BUILD_PATH_FOOTER}</p>
    </section>
  );
}
