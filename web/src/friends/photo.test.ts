// Resizing over a scripted codec: the size drawn, the encoding asked for, and the refusals.
import { describe, expect, it } from 'vitest';
import { resizePhoto, type DecodedPhoto, type PhotoCodec } from './photo';

interface Script {
  width: number;
  height: number;
  noContext?: boolean;
  encoded?: number | null;
}

function codec(s: Script) {
  const seen = {
    drawn: null as [number, number] | null,
    encoded: null as [string, number] | null,
    closed: false,
  };
  const c: PhotoCodec<DecodedPhoto, [number, number]> = {
    decode: async () => ({ width: s.width, height: s.height, close: () => (seen.closed = true) }),
    draw: (_p, w, h) => (s.noContext ? null : (seen.drawn = [w, h])),
    encode: async (_surface, type, quality) => {
      seen.encoded = [type, quality];
      return s.encoded === null ? null : new Blob([new Uint8Array(s.encoded ?? 10)]);
    },
  };
  return { c, seen };
}

describe('resizePhoto', () => {
  it.each<[string, Script, [number, number]]>([
    ['a large landscape picture', { width: 4000, height: 3000 }, [1200, 900]],
    ['a small one', { width: 800, height: 600 }, [800, 600]],
    ['a thin tall one', { width: 1, height: 5000 }, [1, 1200]],
    ['one just over', { width: 1201, height: 3 }, [1200, 3]],
  ])('draws %s at the size sent, as a JPEG at 0.85', async (_name, script, size) => {
    const { c, seen } = codec(script);
    const out = await resizePhoto(new Blob(['x']), c);
    expect(seen.drawn).toEqual(size);
    expect([out.width, out.height]).toEqual(size);
    expect(seen.encoded).toEqual(['image/jpeg', 0.85]);
    expect(seen.closed).toBe(true);
  });

  it.each<[string, Script, string]>([
    [
      'an encoding over 2 MiB',
      { width: 10, height: 10, encoded: 2_097_153 },
      'That image is still too large after resizing.',
    ],
    [
      'no drawing context',
      { width: 10, height: 10, noContext: true },
      'Could not process that image.',
    ],
    [
      'no encoder result',
      { width: 10, height: 10, encoded: null },
      'Could not process that image.',
    ],
    ['a picture without pixels', { width: 0, height: 0 }, 'Could not process that image.'],
  ])('refuses %s', async (_name, script, text) => {
    const { c, seen } = codec(script);
    await expect(resizePhoto(new Blob(['x']), c)).rejects.toThrow(text);
    expect(seen.closed).toBe(true);
  });

  it('takes exactly 2 MiB', async () => {
    const { c } = codec({ width: 10, height: 10, encoded: 2_097_152 });
    expect((await resizePhoto(new Blob(['x']), c)).blob.size).toBe(2_097_152);
  });
});
