// The route editor's pointer rules as a pure reducer: a press on the map or on a waypoint, its
// moves, and how it ends. A press that stays within TAP_SLOP_PX is a tap; beyond it a press on
// the map is a pan (left to the map) and a press on a waypoint is a drag.

export const TAP_SLOP_PX = 8;

export type PressTarget = 'map' | number;

export interface GestureState {
  target: PressTarget | null;
  startX: number;
  startY: number;
  dx: number;
  dy: number;
  /** Set once the press moved beyond the slop: it is no tap any more, even back at its start. */
  dragging: boolean;
  /** The click the browser sends after a drag's release must not count as a press. */
  swallowClick: boolean;
}

export type GestureEvent =
  | { type: 'press'; target: PressTarget; x: number; y: number }
  | { type: 'move'; x: number; y: number }
  | { type: 'release'; x?: number; y?: number }
  | { type: 'cancel' }
  | { type: 'click' };

export type GestureEffect =
  | { kind: 'none' }
  | { kind: 'add'; x: number; y: number }
  | { kind: 'move'; index: number; dx: number; dy: number }
  | { kind: 'toggle'; index: number }
  | { kind: 'swallow' };

export const IDLE: GestureState = Object.freeze({
  target: null,
  startX: 0,
  startY: 0,
  dx: 0,
  dy: 0,
  dragging: false,
  swallowClick: false,
});

const NONE: GestureEffect = { kind: 'none' };

function moved(s: GestureState, x: number, y: number): GestureState {
  const dx = x - s.startX;
  const dy = y - s.startY;
  return { ...s, dx, dy, dragging: s.dragging || Math.hypot(dx, dy) > TAP_SLOP_PX };
}

export function editGesture(
  state: GestureState,
  event: GestureEvent,
): { state: GestureState; effect: GestureEffect } {
  switch (event.type) {
    case 'press':
      return {
        state: { ...IDLE, target: event.target, startX: event.x, startY: event.y },
        effect: NONE,
      };
    case 'move':
      if (state.target === null) return { state, effect: NONE };
      return { state: moved(state, event.x, event.y), effect: NONE };
    case 'release': {
      const target = state.target;
      if (target === null) return { state, effect: NONE };
      const s =
        event.x === undefined || event.y === undefined ? state : moved(state, event.x, event.y);
      if (target === 'map') {
        return {
          state: IDLE,
          effect: s.dragging ? NONE : { kind: 'add', x: s.startX, y: s.startY },
        };
      }
      if (!s.dragging) return { state: IDLE, effect: { kind: 'toggle', index: target } };
      return {
        state: { ...IDLE, swallowClick: true },
        effect: { kind: 'move', index: target, dx: s.dx, dy: s.dy },
      };
    }
    case 'cancel':
      return { state: IDLE, effect: NONE };
    case 'click':
      return state.swallowClick
        ? { state: { ...state, swallowClick: false }, effect: { kind: 'swallow' } }
        : { state, effect: NONE };
  }
}
