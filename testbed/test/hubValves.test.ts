// The valve model as the hub reads it: records with the hub's texts and litres, runs that end
// by their timer or cap (unless the valve cannot hold one), flags and list changes, the wire
// variants, and a revision that every change raises.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ValveModel } from '../valves/model.js';

function model(volUnit = 'L') {
  let now = 5_000_000;
  const m = new ValveModel(() => now);
  m.addGateway({ id: 'G', volUnit });
  m.addValve({ id: 'V1', gatewayId: 'G', name: 'Tank', speed: 6 });
  m.addValve({ id: 'V2', gatewayId: 'G', flags: { battery: 40, meters: false } });
  return { m, tick: (ms: number) => (now += ms) };
}

describe('hub records', () => {
  test('a closed valve: flags as "1"/"0", numbers as numbers, every field of the record', () => {
    const { m } = model();
    assert.deepEqual(m.hubRecords(), [
      {
        devId: 'V1',
        watering: '0',
        rf: '1',
        broken: '0',
        leak: '0',
        clog: '0',
        signal: 85,
        battery: 95,
        remain_s: 0,
        vol_l: 0,
        flow_lpm: 0,
        meters: '1',
        cap_l: 0,
      },
      {
        devId: 'V2',
        watering: '0',
        rf: '1',
        broken: '0',
        leak: '0',
        clog: '0',
        signal: 85,
        battery: 40,
        remain_s: 0,
        vol_l: 0,
        flow_lpm: 0,
        meters: '0',
        cap_l: 0,
      },
    ]);
  });

  test('a hub run counts litres at its flow and stops at its cap, raising the revision', () => {
    const { m, tick } = model();
    const changes: number[] = [];
    const stop = m.onChange((rev) => changes.push(rev));
    m.openFromHub('V1', { durationSecs: 600, volumeCapL: 3, mode: 'normal' });
    const opened = m.rev();
    tick(20_000);
    assert.deepEqual(
      [
        m.hubRecord('V1')?.watering,
        m.hubRecord('V1')?.vol_l,
        m.hubRecord('V1')?.remain_s,
        m.hubRecord('V1')?.flow_lpm,
        m.hubRecord('V1')?.cap_l,
      ],
      ['1', 2, 580, 6, 3],
    );
    assert.equal(m.rev(), opened, 'time passing alone is no change');
    tick(20_000);
    assert.deepEqual(
      [m.hubRecord('V1')?.watering, m.hubRecord('V1')?.vol_l, m.hubRecord('V1')?.flow_lpm],
      ['0', 3, 0],
    );
    assert.equal(m.rev(), opened + 1, 'the end by the cap is one change');
    assert.deepEqual(changes, [opened, opened + 1]);
    stop();
  });

  test('without cap enforcement, or on a valve that does not meter, the run goes past its cap', () => {
    const { m, tick } = model();
    m.configure('V1', { enforceCap: false });
    m.openFromHub('V1', { durationSecs: 600, volumeCapL: 3 });
    m.openFromHub('V2', { durationSecs: 600, volumeCapL: 3 });
    tick(60_000);
    assert.deepEqual([m.hubRecord('V1')?.watering, m.hubRecord('V1')?.vol_l], ['1', 6]);
    // V2 reports no volume at all.
    assert.deepEqual(
      [m.hubRecord('V2')?.watering, m.hubRecord('V2')?.vol_l, m.hubRecord('V2')?.cap_l],
      ['1', 0, 3],
    );
    tick(600_000);
    assert.equal(m.hubRecord('V1')?.watering, '0', 'the timer still ends it');
  });

  test('an external open has no cap; a gallon gateway reports litres', () => {
    const { m, tick } = model('gal');
    m.openExternal('V1', 120);
    tick(60_000);
    assert.deepEqual(
      [m.hubRecord('V1')?.cap_l, m.hubRecord('V1')?.flow_lpm, m.hubRecord('V1')?.vol_l],
      [0, 22.71, 22.71],
    );
    assert.equal(
      m.hubSnapshot()[0]?.run && (m.hubSnapshot()[0]?.run as { external: boolean }).external,
      true,
    );
    m.openFromHub('V1', { durationSecs: 60, volumeCapL: 38 });
    assert.equal(m.hubRecord('V1')?.cap_l, 38);
  });

  test('flags, list membership and the wire variants', () => {
    const { m } = model();
    const before = m.rev();
    m.configure('V1', { rf: false, leak: true, signal: 12, battery: 7, listed: true });
    m.configure('V2', { listed: false });
    assert.equal(m.rev(), before + 2);
    assert.deepEqual(m.listedIds(), ['V1']);
    m.configure('V1', {
      encoding: { numbers: 'text', missing: ['meters', 'rf'], empty: ['battery'] },
    });
    assert.deepEqual(m.hubRecords(), [
      {
        devId: 'V1',
        watering: '0',
        broken: '0',
        leak: '1',
        clog: '0',
        signal: '12',
        battery: '',
        remain_s: '0',
        vol_l: '0',
        flow_lpm: '0',
        cap_l: '0',
      },
    ]);
    m.resetAll();
    assert.deepEqual(m.listedIds(), ['V1', 'V2']);
    assert.equal(m.hubRecord('V1')?.rf, '1');
  });

  test('a step of the clock moves a run on and ends it when its time is up', () => {
    const { m } = model();
    m.openFromHub('V1', { durationSecs: 30 });
    const rev = m.rev();
    m.advance(10_000);
    assert.deepEqual([m.hubRecord('V1')?.remain_s, m.rev()], [20, rev + 1]);
    m.advance(30_000);
    assert.deepEqual(
      [m.hubRecord('V1')?.watering, m.hubRecord('V1')?.vol_l, m.rev()],
      ['0', 3, rev + 2],
    );
  });

  test('on the real clock, a listener hears a run end by its timer as it happens', async () => {
    const m = new ValveModel();
    m.addValve({ id: 'R', gatewayId: 'G' });
    m.openFromHub('R', { durationSecs: 1 });
    const started = Date.now();
    // The model's timer does not keep the process alive; this guard does, and fails a run
    // whose end is never heard.
    await new Promise<void>((resolve, reject) => {
      const guard = setTimeout(() => reject(new Error('no change heard')), 10_000);
      const stop = m.onChange(() => {
        clearTimeout(guard);
        stop();
        resolve();
      });
    });
    const took = Date.now() - started;
    assert.ok(took >= 950, `heard after ${took} ms`);
    assert.equal(m.hubRecord('R')?.watering, '0');
  });
});
