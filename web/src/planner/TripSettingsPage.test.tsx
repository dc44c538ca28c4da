// Trip Settings and its planner settings card over a fresh profile.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import {
  clearanceErrorText,
  draftErrorText,
  FOOT_BOTH,
  FOOT_NO_CLEARANCE,
  FOOT_NO_DRAFT,
  MODEL_NOTE,
} from './PlannerSettingsCard';
import type { PlannerSettings } from './plannerSettings';
import { readPlannerSettings, savePlannerSettings } from './plannerSettingsStore';
import { TripSettingsPage } from './TripSettingsPage';

setupProfile();

const store = (over: Partial<PlannerSettings>) =>
  savePlannerSettings({ ...readPlannerSettings(), ...over });
const page = (onBack = vi.fn()) => {
  render(<TripSettingsPage onBack={onBack} />);
  return onBack;
};
const button = (name: string) => screen.getByRole('button', { name });
const draftField = () => screen.getByRole('textbox', { name: /^Boat draft in/ });
const clearanceField = () => screen.getByRole('textbox', { name: /^Clearance under keel in/ });

describe('TripSettingsPage', () => {
  it('goes back through onBack', () => {
    const onBack = page();
    expect(screen.getByRole('heading', { name: 'Trip Settings' })).toBeTruthy();
    fireEvent.click(button('← Trip Planner'));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    { unit: 'nautical', name: 'in feet', draft: 'e.g. 4.5', clearance: 'e.g. 2' },
    { unit: 'metric', name: 'in metres', draft: 'e.g. 1.4', clearance: 'e.g. 0.6' },
  ] as const)('edits in $name', ({ unit, name, draft, clearance }) => {
    store({ distanceUnit: unit });
    page();
    fireEvent.click(button('Set draft'));
    expect(draftField()).toHaveAccessibleName(`Boat draft ${name}`);
    expect(draftField()).toHaveAttribute('inputmode', 'decimal');
    expect(draftField()).toHaveFocus();
    expect(draftField()).toHaveAttribute('placeholder', draft);
    expect(clearanceField()).toHaveAccessibleName(`Clearance under keel ${name}`);
    expect(clearanceField()).toHaveAttribute('placeholder', clearance);
  });

  it('saves on Enter, leaves the values on Escape, and offers "Edit" once a draft is set', () => {
    page();
    fireEvent.click(button('Set draft'));
    fireEvent.change(draftField(), { target: { value: '4.5' } });
    fireEvent.change(clearanceField(), { target: { value: '' } });
    fireEvent.keyDown(draftField(), { key: 'Enter' });
    expect(readPlannerSettings()).toMatchObject({ keelClearanceM: null });
    expect(readPlannerSettings().draftM).toBeCloseTo(1.3716, 6);
    expect(screen.getByText('4.5 ft')).toBeTruthy();
    expect(screen.getByText('Not set')).toBeTruthy();

    fireEvent.click(button('Edit'));
    expect(draftField()).toHaveValue('4.5');
    fireEvent.change(draftField(), { target: { value: '9' } });
    fireEvent.keyDown(draftField(), { key: 'Escape' });
    expect(readPlannerSettings().draftM).toBeCloseTo(1.3716, 6);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it.each([
    ['letters in the draft', 'deep', '', 'draft'],
    ['a negative draft', '-3', '', 'draft'],
    ['letters in the clearance', '4.5', 'lots', 'clearance'],
  ] as const)(
    '%s is answered beside its field and nothing is saved',
    (_n, draft, clearance, wrong) => {
      page();
      fireEvent.click(button('Set draft'));
      fireEvent.change(draftField(), { target: { value: draft } });
      fireEvent.change(clearanceField(), { target: { value: clearance } });
      fireEvent.click(button('Save'));
      expect(readPlannerSettings()).toMatchObject({ draftM: null, keelClearanceM: null });
      const field = wrong === 'draft' ? draftField() : clearanceField();
      const other = wrong === 'draft' ? clearanceField() : draftField();
      expect(field).toHaveAttribute('aria-invalid', 'true');
      expect(other).not.toHaveAttribute('aria-invalid');
      // The error sits in the field's own row, read out with it.
      const error = field.parentElement?.querySelector('.field-error');
      expect(error?.textContent).toBe(
        wrong === 'draft'
          ? draftErrorText('in feet', 'e.g. 4.5')
          : clearanceErrorText('in feet', 'e.g. 2'),
      );
      expect(field).toHaveAccessibleDescription(error?.textContent ?? '');
      fireEvent.change(field, { target: { value: '2' } });
      fireEvent.click(button('Save'));
      expect(screen.queryByRole('alert')).toBeNull();
      expect(readPlannerSettings().draftM).not.toBeNull();
    },
  );

  it('saves what is typed with a new unit and rewrites it in the new depth unit', () => {
    page();
    fireEvent.click(button('Set draft'));
    fireEvent.change(draftField(), { target: { value: '4.5' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Metric (km, km/h)' }));
    expect(readPlannerSettings()).toMatchObject({ distanceUnit: 'metric' });
    expect(readPlannerSettings().draftM).toBeCloseTo(1.3716, 6);
    expect(draftField()).toHaveValue('1.37');
    expect(draftField()).toHaveAccessibleName('Boat draft in metres');
  });

  it('saves the chartless-water choice and the routing model at once', () => {
    page();
    const box = screen.getByRole('checkbox', {
      name: 'Allow the path to cross water with no chart data',
    });
    expect(box.parentElement?.querySelector('b')?.textContent).toBe('no chart data');
    fireEvent.click(box);
    expect(readPlannerSettings().allowUnsurveyed).toBe(false);
    fireEvent.click(screen.getByRole('radio', { name: 'Routing graph' }));
    expect(readPlannerSettings().routingModel).toBe('graph');
    expect(
      screen.getByText(
        'Fast, follows charted channels. Falls back where it has no coverage.' + MODEL_NOTE,
      ),
    ).toBeTruthy();
  });

  it('says by state what the depths are compared against, following saves made elsewhere', () => {
    page();
    expect(screen.getByText(FOOT_NO_DRAFT)).toBeTruthy();
    act(() => void store({ draftM: 1.5 }));
    expect(screen.getByText(FOOT_NO_CLEARANCE)).toBeTruthy();
    act(() => void store({ keelClearanceM: 0.5 }));
    expect(screen.getByText(FOOT_BOTH)).toBeTruthy();
    expect(button('Edit')).toBeTruthy();
  });
});
