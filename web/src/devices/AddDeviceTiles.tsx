// The "+ Add a device" view: one tile per kind of device, each opening its set-up wizard.
import type { AddDeviceKind } from './addDeviceWizards';

export interface AddDeviceTile {
  kind: AddDeviceKind;
  icon: string;
  title: string;
  /** The tile's accent; the theme's when absent. */
  colour: string | null;
  caption: string;
  /** Why the tile is off in a build that cannot reach the local network; null when it works. */
  browserHint: string | null;
}

export const ADD_DEVICE_TILES: readonly AddDeviceTile[] = Object.freeze([
  {
    kind: 'hub',
    icon: '🛰️',
    title: 'Hub',
    colour: '#0b7a4c',
    caption: 'This computer, or a headless one on your network',
    browserHint: 'Setting up a hub needs the desktop or mobile app',
  },
  {
    kind: 'shelly',
    icon: '⚡',
    title: 'Shelly Sensor',
    colour: '#f59e0b',
    caption: 'Power, Voltage, or Flood',
    browserHint: 'Adding a Shelly sensor needs the desktop or mobile app',
  },
  {
    kind: 'linktap',
    icon: '🚰',
    title: 'LinkTap Valve',
    colour: null,
    caption: 'Water Shutoff Valve',
    browserHint: null,
  },
  {
    kind: 'gps',
    icon: '📡',
    title: 'GPS / Location',
    colour: '#0b7a4c',
    caption: 'Router GPS, NMEA, or this phone',
    browserHint: null,
  },
  {
    kind: 'router',
    icon: '📶',
    title: 'Router / Connectivity',
    colour: '#a78bfa',
    caption: 'Signal, data use, and its GPS',
    browserHint: 'Adding a router needs the desktop or mobile app',
  },
  {
    kind: 'camera',
    icon: '📷',
    title: 'Camera',
    colour: '#fbbf24',
    caption: 'Reolink wired PoE · motion alerts',
    browserHint: null,
  },
] as AddDeviceTile[]);

export const NOT_BUILT_HINT = 'Not built yet';

export interface AddDeviceTilesProps {
  onAddHub?: () => void;
  onAddShelly?: () => void;
  onAddLinktap?: () => void;
  onAddGps?: () => void;
  onAddRouter?: () => void;
  onAddCamera?: () => void;
  /** This build can reach devices on the local network (the desktop and mobile apps). */
  localDeviceHttp: boolean;
}

function handlerOf(props: AddDeviceTilesProps, kind: AddDeviceKind): (() => void) | undefined {
  switch (kind) {
    case 'hub':
      return props.onAddHub;
    case 'shelly':
      return props.onAddShelly;
    case 'linktap':
      return props.onAddLinktap;
    case 'gps':
      return props.onAddGps;
    case 'router':
      return props.onAddRouter;
    case 'camera':
      return props.onAddCamera;
  }
}

export function AddDeviceTiles(props: AddDeviceTilesProps) {
  return (
    <div className="glass-card">
      <div style={{ textAlign: 'center', marginBottom: 16 }}>
        <div style={{ fontSize: 32 }} aria-hidden="true">
          ➕
        </div>
        <h3 style={{ margin: '4px 0' }}>Add a New Device</h3>
        <p style={{ margin: 0, color: 'var(--text-secondary)' }}>
          Select the type of device you want to add to this vehicle.
        </p>
      </div>
      <div
        style={{
          display: 'grid',
          gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))',
          gap: 12,
        }}
      >
        {ADD_DEVICE_TILES.map((tile) => {
          const handler = handlerOf(props, tile.kind);
          const hint =
            !props.localDeviceHttp && tile.browserHint
              ? tile.browserHint
              : handler
                ? null
                : NOT_BUILT_HINT;
          const colour = tile.colour ?? 'var(--accent-cyan)';
          return (
            <button
              key={tile.kind}
              type="button"
              className="tile-btn"
              disabled={hint !== null}
              title={hint ?? undefined}
              onClick={hint === null ? handler : undefined}
              style={{
                display: 'flex',
                flexDirection: 'column',
                alignItems: 'center',
                gap: 4,
                padding: 14,
                borderRadius: 12,
                border: `1px solid ${colour}`,
                background: 'var(--bg-card)',
                opacity: hint === null ? 1 : 0.55,
                cursor: hint === null ? 'pointer' : 'not-allowed',
              }}
            >
              <span style={{ fontSize: 28 }} aria-hidden="true">
                {tile.icon}
              </span>
              <span style={{ fontWeight: 700, color: colour }}>{tile.title}</span>
              <span style={{ fontSize: 12, color: 'var(--text-secondary)' }}>{tile.caption}</span>
              {hint !== null && (
                <span style={{ fontSize: 12, color: 'var(--text-muted)' }}>{hint}</span>
              )}
            </button>
          );
        })}
      </div>
      {!props.localDeviceHttp && (
        <p style={{ marginTop: 14, fontSize: 13, color: 'var(--text-secondary)' }}>
          Shelly sensors, hubs and routers are set up over your local network, so they need the
          desktop or mobile app. LinkTap valves can be added right here in the browser.
        </p>
      )}
    </div>
  );
}
