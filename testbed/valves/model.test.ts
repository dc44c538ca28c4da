// The shared valve model: runs end by a close, their duration or their volume limit, whichever
// comes first, and the state follows the model's clock.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ValveModel } from './model.js';

function model() {
  let now = 1_000_000;
  const m = new ValveModel(() => now);
  m.addGateway({ id: 'G', volUnit: 'gal' });
  m.addValve({ id: 'V1', gatewayId: 'G', name: 'Tank', speed: 6 });
  m.addValve({ id: 'V2', gatewayId: 'G' });
  m.addValve({ id: 'W1', gatewayId: 'H', name: 'Other' });
  return { m, advance: (ms: number) => (now += ms) };
}

test('valves belong to their gateway, in the order added', () => {
  const { m } = model();
  assert.deepEqual(m.valvesOf('G'), [
    { id: 'V1', name: 'Tank' },
    { id: 'V2', name: '' },
  ]);
  assert.deepEqual(m.valvesOf('H'), [{ id: 'W1', name: 'Other' }]);
  assert.equal(m.gateway('G')?.volUnit, 'gal');
  assert.equal(m.gateway('H')?.volUnit, 'L');
});

test('a run with a duration waters, counts volume and ends by itself', () => {
  const { m, advance } = model();
  assert.deepEqual(m.status('V1'), { watering: false, volume: 0, remainDuration: 0, speed: 0 });
  assert.equal(m.open('V1', { duration: 120 }), true);
  advance(30_000);
  assert.deepEqual(m.status('V1'), { watering: true, volume: 3, remainDuration: 90, speed: 6 });
  advance(120_000);
  assert.deepEqual(m.status('V1'), { watering: false, volume: 12, remainDuration: 0, speed: 0 });
});

test('the volume limit ends a run before its duration', () => {
  const { m, advance } = model();
  m.open('V1', { duration: 600, volumeLimit: 3 });
  advance(20_000);
  assert.equal(m.status('V1')?.watering, true);
  advance(20_000);
  assert.deepEqual(m.status('V1'), { watering: false, volume: 3, remainDuration: 0, speed: 0 });
});

test('a close ends an open-ended run and keeps its volume; unknown valves are refused', () => {
  const { m, advance } = model();
  m.open('V2');
  advance(60_000);
  assert.deepEqual(m.status('V2'), { watering: true, volume: 6, remainDuration: 0, speed: 6 });
  assert.equal(m.close('V2'), true);
  advance(60_000);
  assert.deepEqual(m.status('V2'), { watering: false, volume: 6, remainDuration: 0, speed: 0 });
  assert.equal(m.close('V2'), true);
  assert.equal(m.open('nope'), false);
  assert.equal(m.close('nope'), false);
  assert.equal(m.status('nope'), undefined);
  m.resetRuns();
  assert.equal(m.status('V2')?.volume, 0);
});
