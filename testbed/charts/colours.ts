// The colour each map service's raster answers are filled with, so a screenshot tells which
// service drew a pixel.
/** null: transparent (the seamarks draw nothing). */
export const SERVICE_COLOURS = {
  street: '#3a4350',
  ne2Shaded: '#2a2d33',
  usgsTopo: '#c8d6b0',
  usgsImagery: '#4f6b3a',
  usgsHydro: '#5b8fc9',
  ncei: '#8a7a6a',
  ienc: '#b48ad4',
  encOnline: '#7ab0d4',
  seamarks: null,
} as const;
export type ServiceName = keyof typeof SERVICE_COLOURS;
