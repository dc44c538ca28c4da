// Gateway reads over the fake shell, answered with what raw_linktap_post and discover_gateway
// returned from the gateway stand-in (fixtures/gatewayReplies.json, recorded by
// testbed/linktap/record.ts).
import { beforeEach, describe, expect, it } from 'vitest';
import { failWith, setupFakeShell, type FakeArgs } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import {
  findGateways,
  listGatewayValves,
  readGatewayInfo,
  type GatewayRecord,
} from './linktapGateway';
import {
  gatewayPosts,
  gatewaysAnswer as answerFrom,
  recorded,
  type Scenario,
} from './testing/recordedGateways';

const shell = setupFakeShell();

// Nothing here may leave the process: the page's fetch is a stand-in that refuses unless a
// test scripts it.
beforeEach(() => {
  stubPageFetch(new Error('the page fetch is not part of this test'));
});

const gatewaysAnswer = (byAddress: Record<string, Scenario>) => answerFrom(shell, byAddress);
const posts = () => gatewayPosts(shell);

describe('readGatewayInfo', () => {
  it('asks again by id when the first reply lists no valves', async () => {
    gatewaysAnswer({ '10.213.0.7': 'noEndDevWithoutId' });
    expect(await readGatewayInfo('10.213.0.7')).toEqual({
      host: '10.213.0.7',
      gatewayId: 'A',
      deviceIds: ['A100'],
      deviceNames: ['Garden'],
    });
    expect(posts()).toEqual([
      { ip: '10.213.0.7', payload: '{"cmd":16}' },
      { ip: '10.213.0.7', payload: '{"cmd":16,"gw_id":"A"}' },
    ]);
  });

  it.each<[string, Scenario, Omit<GatewayRecord, 'host'>]>([
    [
      'a listing reply',
      'full',
      { gatewayId: 'B', deviceIds: ['B200', 'B201'], deviceNames: ['Fresh Tank', ''] },
    ],
    [
      'a reply inside an HTML page',
      'html',
      { gatewayId: 'A', deviceIds: ['A100'], deviceNames: ['Garden'] },
    ],
    [
      'empty ids left out with their names',
      'emptyEntries',
      { gatewayId: 'B', deviceIds: ['B201', 'B200'], deviceNames: [' Deck ', 'Fresh Tank'] },
    ],
    [
      'no names',
      'missingNames',
      { gatewayId: 'B', deviceIds: ['B200', 'B201'], deviceNames: ['', ''] },
    ],
  ])('%s', async (_name, scenario, expected) => {
    gatewaysAnswer({ '10.0.0.5': scenario });
    expect(await readGatewayInfo('10.0.0.5')).toEqual({ host: '10.0.0.5', ...expected });
    expect(posts()).toHaveLength(1);
  });

  it.each<[string, () => void]>([
    ['a gw_id of blanks', () => gatewaysAnswer({ '10.0.0.5': 'blankId' })],
    ['nothing listening', () => gatewaysAnswer({})],
    ['a reply that is not JSON', () => shell.answer('raw_linktap_post', '  raw text  ')],
    ['a JSON array', () => shell.answer('raw_linktap_post', '[{"gw_id":"A"}]')],
    ['a numeric gw_id', () => shell.answer('raw_linktap_post', '{"gw_id":7,"end_dev":["x"]}')],
    [
      'a failing second request',
      () =>
        shell.answer('raw_linktap_post', (args: FakeArgs) =>
          args.payload === '{"cmd":16}'
            ? '{"ret":0,"gw_id":"A"}'
            : failWith('Failed to read: timed out after 5000 ms'),
        ),
    ],
  ])('%s gives null', async (_name, arrange) => {
    arrange();
    expect(await readGatewayInfo('10.0.0.5')).toBeNull();
  });

  it("outside the shell the page's fetch carries the same request", async () => {
    shell.uninstall();
    const [listing] = recorded.replies.full;
    const page = stubPageFetch(() => new Response(listing?.reply ?? ''));
    expect((await readGatewayInfo('10.0.0.5'))?.deviceIds).toEqual(['B200', 'B201']);
    expect(page).toHaveBeenCalledTimes(1);
    const [url, init] = page.mock.calls[0] ?? [];
    expect([url, init?.method, init?.body]).toEqual([
      'http://10.0.0.5/api.shtml',
      'POST',
      '{"cmd":16}',
    ]);

    stubPageFetch(new TypeError('Failed to fetch'));
    expect(await readGatewayInfo('10.0.0.5')).toBeNull();
  });
});

describe('findGateways', () => {
  it('reads every address discovery gives, and one gateway on two addresses once', async () => {
    expect(recorded.discoverGateway).toEqual(['10.213.0.9', '10.213.0.7']);
    shell.answer('discover_gateway', [...recorded.discoverGateway, '10.213.0.19']);
    gatewaysAnswer({
      '10.213.0.9': 'full',
      '10.213.0.7': 'noEndDevWithoutId',
      '10.213.0.19': 'full',
    });
    const records = await findGateways();
    expect(records.map((r) => [r.host, r.gatewayId])).toEqual([
      ['10.213.0.9', 'B'],
      ['10.213.0.7', 'A'],
    ]);
  });

  it('skips an address that does not answer, and a failed discovery finds nothing', async () => {
    shell.answer('discover_gateway', ['10.213.0.8', '10.213.0.9']);
    gatewaysAnswer({ '10.213.0.9': 'full' });
    expect((await findGateways()).map((r) => r.gatewayId)).toEqual(['B']);

    shell.answer('discover_gateway', failWith('discovery failed'));
    expect(await findGateways()).toEqual([]);
  });
});

describe('listGatewayValves', () => {
  it('lists each valve once, named by its trimmed name or else its id', () => {
    const records: GatewayRecord[] = [
      {
        host: '10.0.0.5',
        gatewayId: 'A',
        deviceIds: ['V1', 'V2', 'V1'],
        deviceNames: [' Tank ', '  '],
      },
      { host: '10.0.0.6', gatewayId: 'B', deviceIds: ['V2', 'V3'], deviceNames: ['Other', 'Deck'] },
    ];
    expect(listGatewayValves(records)).toEqual([
      { id: 'V1', name: 'Tank', gatewayId: 'A', host: '10.0.0.5' },
      { id: 'V2', name: 'V2', gatewayId: 'A', host: '10.0.0.5' },
      { id: 'V3', name: 'Deck', gatewayId: 'B', host: '10.0.0.6' },
    ]);
    expect(listGatewayValves([])).toEqual([]);
  });
});
