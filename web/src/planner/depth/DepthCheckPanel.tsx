// The card "Charted depth along the route": checks the route against the depth tiles, the ENC
// depth areas and charted dangers, then reports survey bathymetry and survey quality beside it.
// The result goes to the page (`onResult`), which also colours the route on the map with it.
import { useEffect, useRef, useState } from 'react';
import { densifyRoute, type TripRoute } from '../route';
import type { PlannerSettings } from '../plannerSettings';
import { getDepthUnit } from '../plannerSettingsStore';
import { bathySurveyCheck, type BathySurveyResult } from './bathySurveyCheck';
import { checkRouteDepths, DEFAULT_STEP_M, type DepthCheckResult } from './checkRouteDepths';
import { depthTileSampler, withFallback } from './depthTileSampler';
import {
  bathyLines,
  CHECK_BUTTON,
  CHECKING,
  countsLine,
  degradedLine,
  DEPTH_CARD_TITLE,
  errorLine,
  FEW_WAYPOINTS_HINT,
  FOOTER,
  HAZARD_NOTES,
  headline,
  NO_DRAFT_HINT,
  noDataLine,
  qualityLines,
  SERVICE_NOTE,
  spacingLine,
} from './depthTexts';
import { encSamplers } from './encSamplers';
import { hazardCorridorSource } from './hazardCorridor';
import { surveyQualitySource, type SurveyQualityAnswer } from './surveyQuality';

export interface DepthCheckPanelProps {
  route: TripRoute | null;
  settings: PlannerSettings;
  result: DepthCheckResult | null;
  onResult: (result: DepthCheckResult | null) => void;
}

const errorText = (e: unknown): string | null => {
  const m = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return m || null;
};

export function DepthCheckPanel({ route, settings, result, onResult }: DepthCheckPanelProps) {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [survey, setSurvey] = useState<BathySurveyResult | null>(null);
  const [quality, setQuality] = useState<SurveyQualityAnswer | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const unit = getDepthUnit();
  const draft = settings.draftM;
  const enoughWaypoints = (route?.waypoints.length ?? 0) >= 2;
  const canCheck = !running && draft !== null && enoughWaypoints;

  async function check(): Promise<void> {
    if (!route || draft === null) return;
    onResult(null);
    setError(null);
    setSurvey(null);
    setQuality(null);
    setRunning(true);
    try {
      const { sampler, batchSampler } = encSamplers();
      const r = await checkRouteDepths(route, {
        stepM: DEFAULT_STEP_M,
        draftM: draft,
        keelClearanceM: settings.keelClearanceM ?? 0,
        sampler,
        batchSampler: withFallback(depthTileSampler(), batchSampler),
        hazardSource: hazardCorridorSource(),
      });
      if (!mounted.current) return;
      onResult(r);
      if (r && r.samples.some((s) => s.verdict === 'unknown')) {
        try {
          const unknown = r.samples.filter((s) => s.verdict === 'unknown');
          const b = await bathySurveyCheck(unknown, r.requiredDepthM);
          if (mounted.current) setSurvey(b);
        } catch {
          // Survey bathymetry only adds to the report.
        }
      }
      try {
        const q = await surveyQualitySource()(densifyRoute(route, DEFAULT_STEP_M));
        if (mounted.current) setQuality(q);
      } catch {
        // As is the survey quality.
      }
    } catch (e) {
      if (mounted.current) setError(errorLine(errorText(e)));
    } finally {
      if (mounted.current) setRunning(false);
    }
  }

  const hint = draft === null ? NO_DRAFT_HINT : !enoughWaypoints ? FEW_WAYPOINTS_HINT : null;
  const bathy = result ? bathyLines(survey, unit) : null;
  const lines = result
    ? [
        headline(result, unit),
        spacingLine(result),
        countsLine(result, unit),
        noDataLine(result),
        degradedLine(result, unit),
      ].filter((l): l is string => l !== null)
    : [];
  const qualityText = result ? qualityLines(quality, result, settings.keelClearanceM, unit) : [];

  return (
    <section className="card depth-check" aria-label={DEPTH_CARD_TITLE}>
      <div className="depth-check-head">
        <h3>{DEPTH_CARD_TITLE}</h3>
        <button type="button" disabled={!canCheck} onClick={() => void check()}>
          {running ? CHECKING : CHECK_BUTTON}
        </button>
      </div>
      <p className="depth-check-service">
        {SERVICE_NOTE.before}
        <strong>{SERVICE_NOTE.bold}</strong>
        {SERVICE_NOTE.after}
      </p>
      <ul className="depth-check-notes">
        {HAZARD_NOTES.notes.map((n, i) => (
          <li key={i}>{i === 2 ? <strong>{n}</strong> : n}</li>
        ))}
      </ul>
      {error ? (
        <p className="depth-check-error" role="alert">
          {error}
        </p>
      ) : hint ? (
        <p className="depth-check-hint">{hint}</p>
      ) : null}
      {result && (
        <div className="depth-check-result" data-verdict={result.verdict}>
          {lines.map((l, i) => (
            <p key={i} className={i === 0 ? 'depth-check-headline' : undefined}>
              {l}
            </p>
          ))}
          {bathy && (
            <p className="depth-check-survey">
              {bathy.text}
              {bathy.bold && (
                <>
                  {' '}
                  <strong>{bathy.bold}</strong>
                </>
              )}
            </p>
          )}
          {qualityText.length > 0 && (
            <div className="depth-check-quality">
              {qualityText.map((l, i) => (
                <p key={i}>{l}</p>
              ))}
            </div>
          )}
        </div>
      )}
      <p className="depth-check-footer">{FOOTER}</p>
    </section>
  );
}
