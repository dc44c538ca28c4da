// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { haversineM } from '../../core/geo';
import { readBathyTile, surveyDepthAt } from './bathy';
import { bestBandDepth, readDepthTile } from './depthTiles';
import { ENC_HAZARD_LAYERS, hazardFields, readEncHazards, readEncPolygons } from './encReaders';
import { DepthSourceError, type Survey } from './types';
import { must } from '../testing/chartStandIns';

const square = (w: number, s: number, e: number, n: number) => [
  [
    [w, s],
    [e, s],
    [e, n],
    [w, n],
  ],
];
const wrecks = must(ENC_HAZARD_LAYERS.find((l) => l.id === 36));

describe('ENC answers', () => {
  it.each([
    [
      'a non-object body',
      [1],
      'ENC Direct returned a non-object body',
      'ENC Direct returned a non-object body',
      undefined,
    ],
    [
      'an error body',
      { error: { code: 498, message: 'Invalid token' } },
      'ENC Direct error: Invalid token',
      'ENC Direct error on layer 36 (Harbor.Wreck_point): Invalid token',
      498,
    ],
    [
      'an error without message',
      { error: {} },
      'ENC Direct error: unspecified',
      'ENC Direct error on layer 36 (Harbor.Wreck_point): unspecified',
      undefined,
    ],
    [
      'no features',
      { fields: [] },
      'ENC Direct response had no features array',
      'ENC Direct layer 36 response had no features array',
      undefined,
    ],
  ])('%s fails both readers with their texts', (_, body, polygons, hazards, status) => {
    const caught = (f: () => unknown) => {
      try {
        f();
      } catch (e) {
        return e as DepthSourceError;
      }
      throw new Error('no failure');
    };
    const p = caught(() => readEncPolygons(body));
    const h = caught(() => readEncHazards(body, wrecks, []));
    expect([p.name, p.message, p.status]).toEqual(['DepthSourceError', polygons, status]);
    expect([h.message, h.status]).toEqual([hazards, status]);
  });

  it('keeps usable rings and refuses an area across the antimeridian', () => {
    const r = readEncPolygons({
      exceededTransferLimit: 'true',
      features: [
        {
          attributes: { DRVAL1: 3.5 },
          geometry: {
            rings: [
              ...square(0, 0, 1, 1),
              [
                [0, 0],
                [1, 'x'],
                [2, 2],
              ],
            ],
          },
        },
        { attributes: { DRVAL1: 'deep' }, geometry: { rings: square(2, 2, 3, 3) } },
        { attributes: {}, geometry: { x: 1, y: 1 } },
      ],
    });
    expect(r.exceededTransferLimit).toBe(false);
    expect(r.polygons.map((p) => [p.drval1, p.rings.length, p.bbox.maxLon])).toEqual([
      [3.5, 1, 1],
      [null, 1, 3],
    ]);
    expect(
      readEncPolygons({ features: [], exceededTransferLimit: true }).exceededTransferLimit,
    ).toBe(true);
    expect(() =>
      readEncPolygons({ features: [{ geometry: { rings: square(-90.5, 0, 90.5, 1) } }] }),
    ).toThrow(
      'ENC Direct returned a depth area spanning the antimeridian; refusing to attribute it locally',
    );
  });

  it('places a danger at its vertex nearest the route, or at the route start without geometry', () => {
    const route = [
      { lat: 44, lon: -83.5 },
      { lat: 44, lon: -83.4 },
    ];
    const r = readEncHazards(
      {
        features: [
          {
            attributes: {
              OBJECTID: 7,
              VALSOU: 2.1,
              CATWRK: 2,
              OBJNAM: '  ',
              WATLEV: 'x',
              QUASOU: ' 6 ',
            },
            geometry: {
              paths: [
                [
                  [-83.45, 44.01],
                  [-83.45, 44.001],
                ],
              ],
            },
          },
          { attributes: { OBJECTID: 8 } },
        ],
      },
      wrecks,
      route,
    );
    const [near, none] = r.hazards;
    expect([must(near).lon, must(near).lat]).toEqual([-83.45, 44.001]);
    expect(must(near).distanceM).toBeCloseTo(
      haversineM({ lat: 44.001, lon: -83.45 }, { lat: 44, lon: -83.45 }),
      0,
    );
    expect(near).toMatchObject({
      objectId: 7,
      valsouM: 2.1,
      category: '2',
      objnam: null,
      watlev: null,
      quasou: '6',
      objectClass: 'WRECKS',
      geometryKind: 'point',
    });
    expect(none).toMatchObject({ lat: 44, lon: -83.5, distanceM: null, objectId: 8 });
    // Without a route, a feature with no geometry has nowhere to be.
    expect(readEncHazards({ features: [{ attributes: {} }] }, wrecks).hazards).toEqual([]);
  });

  it('asks each hazard layer its fields, the category field only where it has one', () => {
    expect(hazardFields(must(ENC_HAZARD_LAYERS[0]))).toBe(
      'OBJECTID,VALSOU,EXPSOU,WATLEV,QUASOU,OBJNAM,SORDAT,DSNM',
    );
    expect(hazardFields(wrecks)).toBe(
      'OBJECTID,VALSOU,CATWRK,EXPSOU,WATLEV,QUASOU,OBJNAM,SORDAT,DSNM',
    );
  });
});

describe('depth tiles', () => {
  const tile = readDepthTile({
    areas: [
      { rings: square(0, 0, 10, 10), d1: 10, b: 3 },
      { rings: square(0, 0, 5, 10), d1: 4 },
      { rings: square(0, 0, 5, 10), d1: 2, b: 5 },
      { rings: square(0, 0, 2, 2), d1: 0.5, b: 4 },
      {
        rings: [
          [
            [0, 0],
            [1, 1],
          ],
        ],
        d1: 0,
      },
    ],
    lanes: [
      {
        id: 'c',
        pts: [
          [0, 0],
          [1, 1],
        ],
        nam: 'Channel',
      },
      { id: 'short', pts: [[0, 0]] },
    ],
  });
  it('reads areas and lanes, a missing band as 5', () => {
    expect(tile.areas).toHaveLength(4);
    expect(tile.lanes).toEqual([
      {
        id: 'c',
        band: 5,
        name: 'Channel',
        points: [
          [0, 0],
          [1, 1],
        ],
      },
    ]);
  });
  it.each([
    [7, 5, 10],
    [3, 5, 2],
    [1, 1, 2],
    [20, 20, null],
  ])('depth at (%d, %d) is %s', (lon, lat, depth) => {
    expect(bestBandDepth(tile.areas, lon, lat)).toBe(depth);
  });
});

describe('survey bathymetry', () => {
  const grid = (cells: number[]) => {
    const b = new Uint8Array(cells.length * 2);
    const v = new DataView(b.buffer);
    cells.forEach((c, i) => v.setInt16(i * 2, c, true));
    return btoa(String.fromCharCode(...b));
  };
  it('fails a grid whose size is not w × h, and skips a tile without box or size', () => {
    expect(
      readBathyTile({ bbox: [0, 0, 1, 1], w: 10, h: 10, d: grid(Array(99).fill(1)) }, '12/1/2'),
    ).toEqual({
      error: 'bathymetry tile 12/1/2: grid is 99 cells, expected 100',
    });
    expect(readBathyTile({ bbox: [0, 0, 1], w: 10, h: 10 }, 'n')).toEqual({ skip: true });
    expect(readBathyTile({ bbox: [0, 0, 1, 1], w: '10', h: 10 }, 'n')).toEqual({ skip: true });
  });

  it('reads decimetres by cell, edges west and south inside, east and north outside', () => {
    // 2 × 2 over [0, 0, 2, 2]: north row 35, -32768; south row -7, 120.
    const read = readBathyTile(
      { bbox: [0, 0, 2, 2], w: 2, h: 2, d: grid([35, -32768, -7, 120]) },
      't',
    );
    const other = readBathyTile(
      { bbox: [2, 0, 4, 2], w: 1, h: 1, d: grid([99, 5]).slice(0, 4) },
      'u',
    );
    if (!('tile' in read) || !('tile' in other)) throw new Error('tiles not read');
    const survey: Survey = {
      regions: [],
      tiles: [read.tile, other.tile],
      attribution: '',
      notForNavigation: '',
    };
    expect(surveyDepthAt(survey, 1.5, 0.5)).toBe(3.5);
    expect(surveyDepthAt(survey, 1.5, 1.5)).toBeNull();
    expect(surveyDepthAt(survey, 0, 0)).toBe(-0.7);
    expect(surveyDepthAt(survey, 0, 1.99)).toBe(12);
    // The first tile's east edge is the second's west edge; the north edge is out.
    expect(surveyDepthAt(survey, 1, 2)).toBe(9.9);
    expect(surveyDepthAt(survey, 2, 1)).toBeNull();
    expect(surveyDepthAt({ ...survey, tiles: [read.tile] }, 0.5, 2)).toBeNull();
    expect(surveyDepthAt(null, 1, 1)).toBeNull();
  });
});
