import { describe, expect, it } from 'vitest';
import {
  editGesture,
  IDLE,
  type GestureEffect,
  type GestureEvent,
  type GestureState,
} from './editGesture';

/** The effects of EVENTS played from idle. */
function play(events: GestureEvent[]): GestureEffect[] {
  let state: GestureState = IDLE;
  return events.map((e) => {
    const r = editGesture(state, e);
    state = r.state;
    return r.effect;
  });
}

const none: GestureEffect = { kind: 'none' };

describe('editGesture', () => {
  it.each<[string, GestureEvent[], GestureEffect[]]>([
    [
      'a 9 px press on the map adds nothing (the map pans)',
      [
        { type: 'press', target: 'map', x: 100, y: 50 },
        { type: 'move', x: 109, y: 50 },
        { type: 'release' },
      ],
      [none, none, none],
    ],
    [
      'an 8 px press on the map adds at the press point',
      [
        { type: 'press', target: 'map', x: 100, y: 50 },
        { type: 'move', x: 108, y: 50 },
        { type: 'release' },
      ],
      [none, none, { kind: 'add', x: 100, y: 50 }],
    ],
    [
      'a press that strays and comes back is still no tap',
      [
        { type: 'press', target: 'map', x: 0, y: 0 },
        { type: 'move', x: 20, y: 20 },
        { type: 'release', x: 1, y: 1 },
      ],
      [none, none, none],
    ],
    [
      'the release point counts as a move',
      [
        { type: 'press', target: 'map', x: 0, y: 0 },
        { type: 'release', x: 6, y: 6 },
      ],
      [none, none],
    ],
    [
      'a 5 px press on waypoint 2 toggles it and moves nothing',
      [
        { type: 'press', target: 2, x: 10, y: 10 },
        { type: 'move', x: 13, y: 14 },
        { type: 'release' },
        { type: 'click' },
      ],
      [none, none, { kind: 'toggle', index: 2 }, none],
    ],
    [
      'a 30 px drag of waypoint 0 moves it by the offset and swallows the click after it',
      [
        { type: 'press', target: 0, x: 10, y: 10 },
        { type: 'move', x: 40, y: 10 },
        { type: 'release' },
        { type: 'click' },
        { type: 'click' },
      ],
      [none, none, { kind: 'move', index: 0, dx: 30, dy: 0 }, { kind: 'swallow' }, none],
    ],
    [
      'a cancel saves nothing',
      [
        { type: 'press', target: 1, x: 0, y: 0 },
        { type: 'move', x: 30, y: 30 },
        { type: 'cancel' },
        { type: 'release' },
        { type: 'click' },
      ],
      [none, none, none, none, none],
    ],
    [
      'moves and releases without a press do nothing',
      [{ type: 'move', x: 30, y: 30 }, { type: 'release' }],
      [none, none],
    ],
  ])('%s', (_, events, effects) => {
    expect(play(events)).toEqual(effects);
  });

  it('tells the live offset of a drag', () => {
    let state = editGesture(IDLE, { type: 'press', target: 3, x: 5, y: 5 }).state;
    state = editGesture(state, { type: 'move', x: 25, y: -5 }).state;
    expect([state.dragging, state.dx, state.dy]).toEqual([true, 20, -10]);
  });
});
