// The library as a view follows it: read again only when its stored text changed, since a live
// position sends settings_updated every few seconds and reading repairs every route of it.
import { getItem } from '../core/profileStorage';
import { readTripLibrary, TRIP_LIBRARY_KEY, type ReadTripLibrary } from './tripLibrary';

function storedText(): string {
  try {
    return getItem(TRIP_LIBRARY_KEY) ?? '';
  } catch {
    return '';
  }
}

export interface LibraryReader {
  /** The library, read now. */
  read(): ReadTripLibrary;
  /** The library when its text changed since the last read, else null. */
  ifChanged(): ReadTripLibrary | null;
}

export function createLibraryReader(): LibraryReader {
  let last: string | null = null;
  const read = () => {
    last = storedText();
    return readTripLibrary();
  };
  return { read, ifChanged: () => (storedText() === last ? null : read()) };
}
