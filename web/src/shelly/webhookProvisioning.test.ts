import { describe, expect, it } from 'vitest';
import type { RpcParams, ShellyCall } from './shellyRpc';
import {
  installRelayWebhooks,
  matchesEventFilter,
  provisionShellyWebhooks,
  relayReportUrl,
  shellyReportUrl,
  valueTokens,
  type ProvisionOptions,
} from './webhookProvisioning';

const IP = '&ip=${status.wifi.sta_ip}';

describe('report URLs', () => {
  it.each<[string, Parameters<typeof shellyReportUrl>, string]>([
    [
      'every value encoded, the tokens as written',
      ['http://10.213.0.1:3030/', '/api/shelly', 'v 1&x', 'shellyflood-a1', 'flood.alarm', 's/3+'],
      `http://10.213.0.1:3030/api/shelly?vid=v%201%26x&device=shellyflood-a1&event=flood.alarm${IP}&k=s%2F3%2B`,
    ],
    [
      'no device id, no secret',
      ['https://cloud.test//', '/api/hub/shelly', 'v_1', '', 'temperature.change', ''],
      'https://cloud.test/api/hub/shelly?vid=v_1&event=temperature.change&tC=${ev.tC}' + IP,
    ],
  ])('%s', (_n, args, url) => {
    expect(shellyReportUrl(...args)).toBe(url);
  });

  it('the relay URL carries no vid and no k', () => {
    expect(
      relayReportUrl('http://192.168.8.1:8722/cgi-bin/report/', 'shelly ht#1', 'switch.off'),
    ).toBe(
      `http://192.168.8.1:8722/cgi-bin/report?device=shelly%20ht%231&event=switch.off&out=0${IP}`,
    );
  });
});

describe('value tokens', () => {
  it.each<[string, string]>([
    ['voltmeter.change', '&v=${ev.xvoltage}&vraw=${ev.voltage}' + IP],
    ['VoltMeter.Measurement', '&v=${ev.xvoltage}&vraw=${ev.voltage}' + IP],
    ['pm1.voltage_change', '&v=${ev.voltage}' + IP],
    ['PM1.Voltage_change', '&v=${ev.voltage}' + IP],
    ['temperature.change', '&tC=${ev.tC}' + IP],
    ['Temperature.Change', '&tC=${ev.tC}' + IP],
    ['humidity.change', '&rh=${ev.rh}' + IP],
    ['HUMIDITY.change', '&rh=${ev.rh}' + IP],
    ['devicepower.change', '&batt=${ev.percent}' + IP],
    ['DevicePower.change', '&batt=${ev.percent}' + IP],
    ['switch.on', '&out=1' + IP],
    ['Switch.On', '&out=1' + IP],
    ['switch.off', '&out=0' + IP],
    ['SWITCH.OFF', '&out=0' + IP],
    ['switch.on_hold', IP],
    ['flood.alarm', IP],
    // Only "voltmeter." and the others with their dot count; pm1.voltage is a prefix of its own.
    ['voltmeterx.change', IP],
    ['pm1.current_change', IP],
  ])('%s', (event, tokens) => {
    expect(valueTokens(event)).toBe(tokens);
  });
});

describe('the event filter', () => {
  it.each<[string, boolean]>([
    ['flood.alarm', true],
    ['input.BTN_down', true],
    ['smoke.alarm_test', true],
    ['switch.overpower', true],
    ['pm1.voltage_change', true],
    ['Switch.On', true],
    ['switch.off', true],
    ['switch.on_hold', false],
    ['input.toggle_on', false],
    ['pm1.apower_change', false],
    ['', false],
  ])('%s → %s', (event, match) => {
    expect(matchesEventFilter(event)).toBe(match);
  });
});

interface Hook {
  id: number;
  cid: number;
  enable: boolean;
  event: string;
  name: string;
  urls: string[];
}

/** A device in memory: its hook table, the types it supports, and every call it got. */
function memoryDevice(types: string[], hooks: Omit<Hook, 'id' | 'cid' | 'enable'>[] = []) {
  const state = {
    hooks: hooks.map((h, i): Hook => ({ id: i + 1, cid: 0, enable: true, ...h })),
    calls: [] as { method: string; params: RpcParams }[],
    next: hooks.length + 1,
    fail: new Set<string>(),
  };
  const call: ShellyCall = async (method, params = {}) => {
    state.calls.push({ method, params });
    if (state.fail.has(method)) throw new Error(`${method} failed`);
    switch (method) {
      case 'Webhook.ListSupported':
        return { hook_types: types };
      case 'Shelly.GetStatus':
        return { 'switch:0': {}, 'temperature:1': {}, 'temperature:0': {} };
      case 'Webhook.List':
        return { hooks: structuredClone(state.hooks) };
      case 'Webhook.Create': {
        const hook = { id: state.next++, ...(params as Omit<Hook, 'id'>) };
        state.hooks.push(hook);
        return { id: hook.id };
      }
      case 'Webhook.Update': {
        const hook = state.hooks.find((h) => h.id === params.id);
        if (!hook) throw new Error('no such hook');
        Object.assign(hook, params);
        return {};
      }
      case 'Webhook.Delete':
        state.hooks = state.hooks.filter((h) => h.id !== params.id);
        return {};
      default:
        throw new Error(`No handler for ${method}`);
    }
  };
  const urlsOf = (event: string) => state.hooks.filter((h) => h.event === event).map((h) => h.urls);
  return { state, call, urlsOf };
}

const cloud = (over: Partial<ProvisionOptions> = {}): ProvisionOptions => ({
  mode: 'cloud',
  base: 'https://cloud.test',
  vid: 'v_1',
  deviceId: 'shellyflood-a1',
  secret: 'k1',
  ...over,
});
const ours = (event: string) =>
  shellyReportUrl('https://cloud.test', '/api/shelly', 'v_1', 'shellyflood-a1', event, 'k1');

describe('provisionShellyWebhooks, over a device in memory', () => {
  it('hosts compare as URL hosts: case and the default port do not matter; an unparsable text is never ours', async () => {
    const dev = memoryDevice(
      ['flood.alarm'],
      [
        {
          event: 'flood.alarm',
          name: 'theirs',
          urls: [
            'HTTPS://CLOUD.TEST/api/shelly?old=1',
            'https://cloud.test:8443/api/shelly',
            'cloud.test/api/shelly',
            'http://old.test:80/x',
          ],
        },
      ],
    );
    expect(
      await provisionShellyWebhooks(
        dev.call,
        cloud({
          base: 'https://Cloud.Test:443/',
          priorBases: ['http://OLD.test', null, 'nonsense'],
        }),
      ),
    ).toEqual(['flood.alarm']);
    expect(dev.state.hooks).toEqual([
      {
        id: 1,
        cid: 0,
        enable: true,
        event: 'flood.alarm',
        name: 'theirs',
        urls: [
          shellyReportUrl(
            'https://Cloud.Test:443',
            '/api/shelly',
            'v_1',
            'shellyflood-a1',
            'flood.alarm',
            'k1',
          ),
          'https://cloud.test:8443/api/shelly',
          'cloud.test/api/shelly',
        ],
      },
    ]);
  });

  it('our old URL gives way to the new one, a repeated foreign URL is kept once, five at most', async () => {
    const foreign = (i: number) => `http://10.99.0.${i}/r`;
    const dev = memoryDevice(
      ['temperature.change'],
      [
        {
          event: 'temperature.change',
          name: '',
          urls: [
            foreign(1),
            `${ours('temperature.change')}&old`,
            foreign(1),
            foreign(2),
            foreign(3),
            foreign(4),
            foreign(5),
          ],
        },
      ],
    );
    await provisionShellyWebhooks(dev.call, cloud());
    expect(dev.urlsOf('temperature.change')).toEqual([
      [ours('temperature.change'), foreign(1), foreign(2), foreign(3), foreign(4)],
    ]);
    expect(dev.state.hooks[0]?.name).toBe('zorv-local');
  });

  it('a hook with none of our URLs, for an event we do not report, is left alone, even empty', async () => {
    const dev = memoryDevice(
      ['input.toggle_on', 'flood.alarm'],
      [
        { event: 'input.toggle_on', name: 'a', urls: [] },
        { event: 'input.toggle_on', name: 'b', urls: ['http://10.99.0.1/x'] },
      ],
    );
    await provisionShellyWebhooks(dev.call, cloud());
    expect(dev.state.calls.map((c) => c.method)).toEqual([
      'Webhook.ListSupported',
      'Shelly.GetStatus',
      'Webhook.List',
      'Webhook.Create',
    ]);
  });

  it('the types map of older firmware; the component number by the name before the dot, first key wins', async () => {
    const dev = memoryDevice([]);
    const call: ShellyCall = (method, params) =>
      method === 'Webhook.ListSupported'
        ? Promise.resolve({
            types: { 'temperature.change': {}, 'switch.on': {}, 'input.toggle_on': {} },
          })
        : dev.call(method, params);
    expect(await provisionShellyWebhooks(call, cloud())).toEqual([
      'temperature.change',
      'switch.on',
    ]);
    expect(dev.state.hooks.map((h) => [h.event, h.cid])).toEqual([
      ['temperature.change', 1],
      ['switch.on', 0],
    ]);
  });

  it('a call function that throws at once counts as a failed call, and nothing rejects', async () => {
    const call: ShellyCall = () => {
      throw new Error('transport gone');
    };
    await expect(provisionShellyWebhooks(call, cloud())).resolves.toEqual([]);
  });

  it('relay mode writes the relay URL alone and takes the cloud base as stale', async () => {
    const dev = memoryDevice(
      ['flood.alarm'],
      [{ event: 'flood.alarm', name: 'x', urls: [ours('flood.alarm'), 'http://10.99.0.1/x'] }],
    );
    expect(
      await installRelayWebhooks(
        dev.call,
        { relayUrl: 'http://192.168.8.1:8722/cgi-bin/report', cloudBase: 'https://cloud.test' },
        'v_1',
        'shellyflood-a1',
      ),
    ).toEqual(['flood.alarm']);
    expect(dev.urlsOf('flood.alarm')).toEqual([
      [
        `http://192.168.8.1:8722/cgi-bin/report?device=shellyflood-a1&event=flood.alarm${IP}`,
        'http://10.99.0.1/x',
      ],
    ]);
  });
});
