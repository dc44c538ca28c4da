// The map library behind one small interface: the only module that imports it. VesselMap talks
// to an EngineMap, so its tests run on a recording fake and a web view without WebGL2 gets
// null here instead of a throw from the library's constructor.
import { Map as LibraryMap, Marker, setWorkerUrl } from 'maplibre-gl';
import type { StyleSpecification } from '@maplibre/maplibre-gl-style-spec';

export type {
  ExpressionSpecification,
  LayerSpecification,
  SourceSpecification,
  StyleSpecification,
} from '@maplibre/maplibre-gl-style-spec';

/** Where the build and the dev server put the library's worker (see vite.config.ts). */
export const WORKER_PATH = '/maplibre-gl-worker.mjs';

/**
 * The map's events as VesselMap needs them: `tileload` and `error` carry the source's id,
 * `userzoom` is a zoom the user started (wheel, pinch, double click), `drag` a pan by hand.
 */
export type EngineEvent =
  'load' | 'idle' | 'move' | 'moveend' | 'resize' | 'drag' | 'userzoom' | 'error' | 'tileload';

export interface EngineEventData {
  sourceId?: string;
}

export type LngLat = [number, number];

export interface EngineMap {
  on(type: EngineEvent, fn: (e: EngineEventData) => void): void;
  off(type: EngineEvent, fn: (e: EngineEventData) => void): void;
  getZoom(): number;
  getCenter(): { lat: number; lng: number };
  easeTo(o: { center?: LngLat; zoom?: number; duration: number }): void;
  fitBounds(box: [LngLat, LngLat], o: { padding: number; duration: number; maxZoom: number }): void;
  stop(): void;
  resize(): void;
  remove(): void;
  isStyleLoaded(): boolean;
  setStyle(style: StyleSpecification, o: { diff: boolean }): void;
  project(p: LngLat): { x: number; y: number };
  unproject(p: [number, number]): { lat: number; lng: number };
  size(): { width: number; height: number };
}

export interface EngineMarker {
  setLngLat(p: LngLat): void;
  remove(): void;
}

export interface MapOptions {
  container: HTMLElement;
  style: StyleSpecification;
  center: LngLat;
  zoom: number;
  minZoom: number;
  maxZoom: number;
}

export interface MapEngine {
  /** The map in CONTAINER, or null when this web view cannot draw it (no WebGL2). */
  createMap(o: MapOptions): EngineMap | null;
  createMarker(map: EngineMap, element: HTMLElement, at: LngLat): EngineMarker;
}

let workerSet = false;

function hasWebGl2(): boolean {
  try {
    return document.createElement('canvas').getContext('webgl2') !== null;
  } catch {
    return false;
  }
}

class LibraryEngineMap implements EngineMap {
  private readonly wrapped = new Map<(e: EngineEventData) => void, [string, (e: never) => void]>();
  constructor(readonly map: LibraryMap) {}

  on(type: EngineEvent, fn: (e: EngineEventData) => void): void {
    let name: string = type;
    let handler: (e: never) => void;
    if (type === 'tileload') {
      name = 'sourcedata';
      handler = (e: { sourceId?: string; tile?: unknown }) => {
        if (e.tile) fn({ sourceId: e.sourceId });
      };
    } else if (type === 'error') {
      handler = (e: { sourceId?: string }) => fn({ sourceId: e.sourceId });
    } else if (type === 'userzoom') {
      name = 'zoomstart';
      handler = (e: { originalEvent?: unknown }) => {
        if (e.originalEvent) fn({});
      };
    } else if (type === 'drag') {
      name = 'dragstart';
      handler = () => fn({});
    } else {
      handler = () => fn({});
    }
    this.wrapped.set(fn, [name, handler]);
    this.map.on(name as 'load', handler as () => void);
  }

  off(_type: EngineEvent, fn: (e: EngineEventData) => void): void {
    const w = this.wrapped.get(fn);
    if (!w) return;
    this.wrapped.delete(fn);
    this.map.off(w[0] as 'load', w[1] as () => void);
  }

  getZoom = () => this.map.getZoom();
  getCenter = () => this.map.getCenter();
  easeTo(o: { center?: LngLat; zoom?: number; duration: number }): void {
    this.map.easeTo(o);
  }
  fitBounds(box: [LngLat, LngLat], o: { padding: number; duration: number; maxZoom: number }) {
    this.map.fitBounds(box, o);
  }
  stop = () => void this.map.stop();
  resize = () => void this.map.resize();
  remove(): void {
    for (const [name, handler] of this.wrapped.values())
      this.map.off(name as 'load', handler as () => void);
    this.wrapped.clear();
    this.map.remove();
  }
  isStyleLoaded = () => this.map.isStyleLoaded() === true;
  setStyle(style: StyleSpecification, o: { diff: boolean }): void {
    this.map.setStyle(style, o);
  }
  project = (p: LngLat) => this.map.project(p);
  unproject = (p: [number, number]) => this.map.unproject(p);
  size() {
    const c = this.map.getContainer();
    return { width: c.clientWidth, height: c.clientHeight };
  }
}

export const libraryEngine: MapEngine = {
  createMap(o) {
    if (!hasWebGl2()) return null;
    if (!workerSet) {
      // Left alone the library finds its worker only from an http(s) page.
      setWorkerUrl(new URL(WORKER_PATH, location.href).href);
      workerSet = true;
    }
    try {
      const map = new LibraryMap({
        container: o.container,
        style: o.style,
        center: o.center,
        zoom: o.zoom,
        minZoom: o.minZoom,
        maxZoom: o.maxZoom,
        attributionControl: false,
        // The wheel scrolls the page the map sits in; Ctrl + wheel zooms the map.
        cooperativeGestures: true,
        dragRotate: false,
        pitchWithRotate: false,
        touchPitch: false,
      });
      map.touchZoomRotate.disableRotation();
      map.keyboard.disableRotation();
      return new LibraryEngineMap(map);
    } catch {
      // The constructor throws when it cannot get its context after all.
      return null;
    }
  },
  createMarker(map, element, at) {
    const m = new Marker({ element }).setLngLat(at).addTo((map as LibraryEngineMap).map);
    return { setLngLat: (p) => void m.setLngLat(p), remove: () => void m.remove() };
  },
};

let engine: MapEngine = libraryEngine;

export function mapEngine(): MapEngine {
  return engine;
}

/** Tests put a recording engine in place; null restores the library's. */
export function setMapEngine(e: MapEngine | null): void {
  engine = e ?? libraryEngine;
}
