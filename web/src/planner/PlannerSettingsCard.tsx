// The planner settings: draft and clearance under the keel (in the depth unit), the units,
// whether paths may cross water without chart data, and the routing model. Every change is saved
// through savePlannerSettings, whose settings_updated the card follows as well.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import { depthInputText, formatDepth, parseClearanceInput, parseDraftInput } from './plannerFormat';
import {
  PLANNER_UNIT_CHOICES,
  ROUTING_MODELS,
  type DepthUnit,
  type PlannerSettings,
} from './plannerSettings';
import { getDepthUnit, readPlannerSettings, savePlannerSettings } from './plannerSettingsStore';
import { FieldRow } from '../ui/FieldRow';

export const MODEL_NOTE =
  ' Every model checks your route against the same charted depths, with the same draft and clearance — this changes how the route is worked out, not what counts as safe water.';
export const FOOT_NO_DRAFT =
  'Draft is how deep your hull reaches below the waterline. Until it’s set, nothing here can compare your route against charted depths.';
export const FOOT_NO_CLEARANCE =
  'Charted depths along your route are compared against your draft alone — no clearance under the keel is set, so nothing is added to it. Charted depths are measured below chart datum, so a low tide leaves less water than the chart shows.';
export const FOOT_BOTH =
  'Charted depths along your route are compared against your draft plus the clearance you want under the keel. Charted depths are measured below chart datum, so a low tide leaves less water than the chart shows.';

const PLACEHOLDERS: Readonly<Record<DepthUnit, { draft: string; clearance: string }>> = {
  ft: { draft: 'e.g. 4.5', clearance: 'e.g. 2' },
  m: { draft: 'e.g. 1.4', clearance: 'e.g. 0.6' },
};
const UNIT_WORDS: Readonly<Record<DepthUnit, string>> = { ft: 'in feet', m: 'in metres' };

interface Draft {
  draft: string;
  clearance: string;
}

type FieldErrors = Partial<Record<keyof Draft, string>>;

export const draftErrorText = (unitWord: string, example: string) =>
  `Enter the draft ${unitWord} as a number above 0, such as ${example.replace(/^e\.g\. /, '')}, or leave it empty.`;
export const clearanceErrorText = (unitWord: string, example: string) =>
  `Enter the clearance ${unitWord} as a number above 0, such as ${example.replace(/^e\.g\. /, '')}, or leave it empty.`;

function footText(s: PlannerSettings): string {
  if (s.draftM === null) return FOOT_NO_DRAFT;
  return s.keelClearanceM === null ? FOOT_NO_CLEARANCE : FOOT_BOTH;
}

export function PlannerSettingsCard({ onChange }: { onChange?: (s: PlannerSettings) => void }) {
  const [settings, setSettings] = useState(readPlannerSettings);
  const [unit, setUnit] = useState(getDepthUnit);
  const [editing, setEditing] = useState<Draft | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});

  useEffect(
    () =>
      onWindowEvent('settings_updated', () => {
        setSettings(readPlannerSettings());
        setUnit(getDepthUnit());
      }),
    [],
  );

  const save = (next: PlannerSettings) => {
    const stored = savePlannerSettings(next);
    setSettings(stored);
    setUnit(getDepthUnit());
    onChange?.(stored);
    return stored;
  };

  const typed = (d: Draft): Pick<PlannerSettings, 'draftM' | 'keelClearanceM'> => ({
    draftM: parseDraftInput(d.draft, unit),
    keelClearanceM: parseClearanceInput(d.clearance, unit),
  });

  // Text that is there but reads as no value is wrong: it is said beside its field, not dropped.
  const errorsOf = (d: Draft): FieldErrors => {
    const out: FieldErrors = {};
    const word = UNIT_WORDS[unit];
    if (d.draft.trim() !== '' && parseDraftInput(d.draft, unit) === null)
      out.draft = draftErrorText(word, PLACEHOLDERS[unit].draft);
    if (d.clearance.trim() !== '' && parseClearanceInput(d.clearance, unit) === null)
      out.clearance = clearanceErrorText(word, PLACEHOLDERS[unit].clearance);
    return out;
  };

  const startEdit = () =>
    setEditing({
      draft: depthInputText(settings.draftM, unit),
      clearance: depthInputText(settings.keelClearanceM, unit),
    });
  const saveEdit = () => {
    if (!editing) return;
    const wrong = errorsOf(editing);
    setErrors(wrong);
    if (Object.keys(wrong).length > 0) return;
    save({ ...settings, ...typed(editing) });
    setEditing(null);
  };
  const cancelEdit = () => {
    setErrors({});
    setEditing(null);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      saveEdit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelEdit();
    }
  };

  const chooseUnit = (distanceUnit: PlannerSettings['distanceUnit']) => {
    const boat = editing ? typed(editing) : {};
    const stored = save({ ...settings, ...boat, distanceUnit });
    // The fields follow the new depth unit with what was typed, as saved.
    if (editing) {
      const u = getDepthUnit();
      setEditing({
        draft: depthInputText(stored.draftM, u),
        clearance: depthInputText(stored.keelClearanceM, u),
      });
    }
  };

  const model = ROUTING_MODELS.find((m) => m.value === settings.routingModel);
  const unitWord = UNIT_WORDS[unit];

  return (
    <section className="card" aria-label="Planner settings">
      <h3>Planner settings</h3>
      {editing ? (
        <div onKeyDown={onKey}>
          <FieldRow label={`Boat draft (${unit})`} error={errors.draft}>
            {(id, aria) => (
              <input
                id={id}
                className="form-input"
                autoFocus
                type="text"
                inputMode="decimal"
                aria-label={`Boat draft ${unitWord}`}
                aria-describedby={aria.describedBy}
                aria-invalid={aria.invalid || undefined}
                placeholder={PLACEHOLDERS[unit].draft}
                value={editing.draft}
                onChange={(e) => setEditing({ ...editing, draft: e.target.value })}
              />
            )}
          </FieldRow>
          <FieldRow label={`Clearance under keel (${unit})`} error={errors.clearance}>
            {(id, aria) => (
              <input
                id={id}
                className="form-input"
                type="text"
                inputMode="decimal"
                aria-label={`Clearance under keel ${unitWord}`}
                aria-describedby={aria.describedBy}
                aria-invalid={aria.invalid || undefined}
                placeholder={PLACEHOLDERS[unit].clearance}
                value={editing.clearance}
                onChange={(e) => setEditing({ ...editing, clearance: e.target.value })}
              />
            )}
          </FieldRow>
          <button type="button" className="btn-primary" onClick={saveEdit}>
            Save
          </button>
          <button type="button" className="btn-secondary" onClick={cancelEdit}>
            Cancel
          </button>
        </div>
      ) : (
        <div>
          <p>
            Boat draft: <strong>{formatDepth(settings.draftM, unit)}</strong>
          </p>
          <p>
            Clearance under keel: <strong>{formatDepth(settings.keelClearanceM, unit)}</strong>
          </p>
          <button type="button" onClick={startEdit}>
            {settings.draftM === null ? 'Set draft' : 'Edit'}
          </button>
        </div>
      )}
      <fieldset>
        <legend>Units</legend>
        {PLANNER_UNIT_CHOICES.map((c) => (
          <label key={c.value} style={{ display: 'block' }}>
            <input
              type="radio"
              name="planner-units"
              checked={settings.distanceUnit === c.value}
              onChange={() => chooseUnit(c.value)}
            />
            {` ${c.label} (${c.distanceLabel}, ${c.speedLabel})`}
          </label>
        ))}
      </fieldset>
      <label style={{ display: 'block' }}>
        <input
          type="checkbox"
          checked={settings.allowUnsurveyed}
          onChange={(e) => save({ ...settings, allowUnsurveyed: e.target.checked })}
        />
        {' Allow the path to cross water with '}
        <b>no chart data</b>
      </label>
      <p className="muted">
        Water this app’s chart sources have nothing for — possibly well charted elsewhere (waters
        NOAA doesn’t chart, like the Canadian side of the border), possibly genuinely unsurveyed.
        Not water charted as too shallow. Land, charted shoals and charted obstructions are never
        crossed either way — with one exception: inside a charted channel, a stretch passing a
        charted obstruction can be used as a last resort, and is always marked for you to check. Any
        such stretch is marked.
      </p>
      <fieldset>
        <legend>Routing model</legend>
        {ROUTING_MODELS.map((m) => (
          <label key={m.value} style={{ display: 'block' }}>
            <input
              type="radio"
              name="planner-routing-model"
              checked={settings.routingModel === m.value}
              onChange={() => save({ ...settings, routingModel: m.value })}
            />
            {` ${m.label}`}
          </label>
        ))}
        {model && <p className="muted">{model.hint + MODEL_NOTE}</p>}
      </fieldset>
      <p className="muted">{footText(settings)}</p>
    </section>
  );
}
