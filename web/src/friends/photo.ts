// A vessel photo is made small on this device before it is sent: at most 1200 pixels on its
// longer side, a JPEG, and never more than the cloud takes. Decoding, drawing and encoding sit
// behind a codec so tests can pass their own.
export const MAX_PHOTO_SIDE = 1200;
export const PHOTO_QUALITY = 0.85;
export const MAX_PHOTO_BYTES = 2_097_152;

export const COULD_NOT_PROCESS = 'Could not process that image.';
export const STILL_TOO_LARGE = 'That image is still too large after resizing.';

export interface DecodedPhoto {
  width: number;
  height: number;
  /** Frees what decoding held. */
  close?(): void;
}

export interface PhotoCodec<D extends DecodedPhoto = DecodedPhoto, S = unknown> {
  decode(file: Blob): Promise<D>;
  /** The picture drawn at that size; null when there is no drawing context. */
  draw(photo: D, width: number, height: number): S | null;
  /** Null when the encoder gives nothing. */
  encode(surface: S, type: string, quality: number): Promise<Blob | null>;
}

export interface ResizedPhoto {
  blob: Blob;
  width: number;
  height: number;
}

export const canvasCodec: PhotoCodec<ImageBitmap & DecodedPhoto, HTMLCanvasElement> = {
  decode: (file) => createImageBitmap(file),
  draw(photo, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(photo, 0, 0, width, height);
    return canvas;
  },
  encode: (canvas, type, quality) =>
    new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), type, quality)),
};

/** The size a picture is sent at: the longer side at most 1200, each side at least 1. */
export function photoSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, MAX_PHOTO_SIDE / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/** The picture as the JPEG to send; throws with the text to show when it cannot be made. */
export async function resizePhoto<D extends DecodedPhoto, S>(
  file: Blob,
  codec: PhotoCodec<D, S> = canvasCodec as unknown as PhotoCodec<D, S>,
): Promise<ResizedPhoto> {
  const photo = await codec.decode(file);
  try {
    if (!(photo.width > 0 && photo.height > 0)) throw new Error(COULD_NOT_PROCESS);
    const { width, height } = photoSize(photo.width, photo.height);
    const surface = codec.draw(photo, width, height);
    if (surface === null) throw new Error(COULD_NOT_PROCESS);
    const blob = await codec.encode(surface, 'image/jpeg', PHOTO_QUALITY);
    if (!blob) throw new Error(COULD_NOT_PROCESS);
    if (blob.size > MAX_PHOTO_BYTES) throw new Error(STILL_TOO_LARGE);
    return { blob, width, height };
  } finally {
    photo.close?.();
  }
}
