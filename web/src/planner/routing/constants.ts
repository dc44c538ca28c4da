// The leg planner's and the graph search's fixed values.

/** Longest straight-line leg that is auto-routed (100 nautical miles). */
export const AUTO_ROUTE_MAX_M = 185_200;
/** The leg's box is widened on every side by max(MIN_BOX_MARGIN_M, BOX_MARGIN_FRACTION × leg). */
export const BOX_MARGIN_FRACTION = 0.25;
export const MIN_BOX_MARGIN_M = 500;
/** Half-size of the box around each waypoint in which the chart-land probe is built. */
export const PROBE_HALF_SIZE_M = 2000;
/** The wider box's margin: the larger of WIDE_MARGIN_FACTOR × margin and WIDE_LEG_FRACTION × leg. */
export const WIDE_MARGIN_FACTOR = 2;
export const WIDE_LEG_FRACTION = 0.6;
/** Farthest a waypoint may be snapped to a usable graph node. */
export const MAX_SNAP_M = 5000;
/** Cost factor of an edge with no charted depth (when allowed). */
export const UNCHARTED_COST = 1.2;
/** Cost factor of an edge whose depth comes from survey bathymetry. */
export const SURVEY_COST = 1.5;
/** Most node expansions of one graph search. */
export const MAX_EXPANSIONS = 2_000_000;
/** Sampling step when checking a graph path against the land mask. */
export const PATH_SAMPLE_M = 8;
/** Sampling step and per-round sample budget when excluding further edges near a crossing. */
export const NEIGHBOUR_SAMPLE_M = 15;
export const NEIGHBOUR_SAMPLE_BUDGET = 200_000;
/** Box around a crossing point, in degrees, within which other edges are re-checked. */
export const CROSSING_BOX_DEG = 0.02;
/** Most exclusion rounds before a path that still crosses land is refused. */
export const MAX_EXCLUSION_ROUNDS = 4;
/** Sampling step of the straight line from a waypoint to its snapped node. */
export const SNAP_SAMPLE_M = 5;
/** Most alternative snap nodes tried per end. */
export const MAX_SNAP_ALTERNATIVES = 60;
/** The margin around a shore gap's box and around the depth-tile lookup's box. */
export const GAP_BOX_MARGIN_M = 500;
/** Metres in a nautical mile. */
export const M_PER_NM = 1852;

// The grid router's fixed values.

/** Metres per degree of latitude (π × 6,371,000 / 180) on the grid and in simplification. */
export const M_PER_DEG_LAT = 111_194.93;
/** Requested cell size of a grid, and the cap on its cells. */
export const GRID_CELL_M = 60;
export const MAX_GRID_CELLS = 1_000_000;
/** Stand-off requested around restrictive cells. */
export const CORRIDOR_HALF_WIDTH_M = 50;
/** Channel centrelines: depth samples every LANE_SAMPLE_M, usable when this share found an area. */
export const LANE_SAMPLE_M = 25;
export const LANE_COVERED_SHARE = 0.8;
/** A channel segment this close to a charted danger opens only as caution water. */
export const LANE_DANGER_M = 50;
/** Cost factor of cells opened next to a charted danger. */
export const CAUTION_COST = 4;
