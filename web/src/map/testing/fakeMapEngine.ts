// A map engine for tests: records every call a VesselMap makes and lets the test emit the
// map's events. It keeps a camera (centre, zoom) so moves read back as the library's would.
import { afterEach, beforeEach } from 'vitest';
import { act } from '@testing-library/react';
import {
  setMapEngine,
  type EngineEvent,
  type EngineEventData,
  type EngineMap,
  type LngLat,
  type MapEngine,
  type MapOptions,
} from '../mapEngine';
import { resetMapDocs } from '../mapDocs';

export interface Call {
  name: string;
  args: unknown[];
}

export class FakeMap implements EngineMap {
  calls: Call[] = [];
  listeners = new Map<EngineEvent, Set<(e: EngineEventData) => void>>();
  center: { lat: number; lng: number };
  zoom: number;
  styleLoaded = true;
  removed = false;
  width = 800;
  height = 600;

  constructor(readonly options: MapOptions) {
    this.center = { lng: options.center[0], lat: options.center[1] };
    this.zoom = options.zoom;
  }

  private record(name: string, ...args: unknown[]) {
    this.calls.push({ name, args });
  }

  /** The calls named NAME, their arguments. */
  named(name: string): unknown[][] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  clear(): void {
    this.calls = [];
  }

  on(type: EngineEvent, fn: (e: EngineEventData) => void): void {
    let set = this.listeners.get(type);
    if (!set) this.listeners.set(type, (set = new Set()));
    set.add(fn);
  }
  off(type: EngineEvent, fn: (e: EngineEventData) => void): void {
    this.listeners.get(type)?.delete(fn);
  }
  listenerCount(): number {
    return [...this.listeners.values()].reduce((n, s) => n + s.size, 0);
  }

  /** Emits TYPE to the map's listeners, inside act() so React renders what follows. */
  emit(type: EngineEvent, e: EngineEventData = {}): void {
    act(() => {
      for (const fn of [...(this.listeners.get(type) ?? [])]) fn(e);
    });
  }

  getZoom = () => this.zoom;
  getCenter = () => ({ ...this.center });
  easeTo(o: { center?: LngLat; zoom?: number; duration: number }): void {
    this.record('easeTo', o);
  }
  fitBounds(box: [LngLat, LngLat], o: { padding: number; duration: number; maxZoom: number }) {
    this.record('fitBounds', box, o);
  }
  stop = () => this.record('stop');
  resize = () => this.record('resize');
  remove(): void {
    this.removed = true;
    this.record('remove');
  }
  isStyleLoaded = () => this.styleLoaded;
  setStyle(style: unknown, o: { diff: boolean }): void {
    this.record('setStyle', style, o);
  }
  project = (p: LngLat) => ({ x: (p[0] - this.center.lng) * 1000 + this.width / 2, y: 0 });
  unproject = (p: [number, number]) => ({ lat: this.center.lat, lng: p[0] });
  size = () => ({ width: this.width, height: this.height });
}

export class FakeMarker {
  removed = false;
  constructor(
    readonly map: FakeMap,
    readonly element: HTMLElement,
    public at: LngLat,
  ) {}
  setLngLat(p: LngLat): void {
    this.at = p;
  }
  remove(): void {
    this.removed = true;
  }
}

export interface FakeEngine extends MapEngine {
  maps: FakeMap[];
  markers: FakeMarker[];
  /** The next createMap answers null, as in a web view without WebGL2. */
  noWebGl: boolean;
  /** The latest map. */
  map(): FakeMap;
}

/** A fresh fake engine for each test of the calling file, and fresh shared documents. */
export function setupFakeMapEngine(): FakeEngine {
  const engine: FakeEngine = {
    maps: [],
    markers: [],
    noWebGl: false,
    map() {
      const m = this.maps[this.maps.length - 1];
      if (!m) throw new Error('no map was created');
      return m;
    },
    createMap(o) {
      if (this.noWebGl) return null;
      const m = new FakeMap(o);
      this.maps.push(m);
      return m;
    },
    createMarker(map, element, at) {
      // VesselMap shows the element in the map's container, as the library does.
      (map as FakeMap).options.container.append(element);
      const m = new FakeMarker(map as FakeMap, element, at);
      const remove = m.remove.bind(m);
      m.remove = () => {
        remove();
        element.remove();
      };
      this.markers.push(m);
      return m;
    },
  };
  beforeEach(() => {
    engine.maps = [];
    engine.markers = [];
    engine.noWebGl = false;
    resetMapDocs();
    setMapEngine(engine);
  });
  afterEach(() => {
    setMapEngine(null);
    resetMapDocs();
  });
  return engine;
}
