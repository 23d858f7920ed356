// The media type an object URL is made with. An object URL has the page's
// origin: a blob typed as HTML or SVG and opened as a page ("open image in
// new tab") would run the sender's script there. Only raster images, audio
// and video keep their type; everything else becomes opaque bytes.

const DISPLAY_TYPES = new Set([
  'image/png',
  'image/apng',
  'image/jpeg',
  'image/gif',
  'image/webp',
  'image/avif',
  'image/bmp',
  'video/mp4',
  'video/webm',
  'video/ogg',
  'video/quicktime',
  'audio/mpeg',
  'audio/mp4',
  'audio/aac',
  'audio/ogg',
  'audio/opus',
  'audio/webm',
  'audio/wav',
  'audio/wave',
  'audio/x-wav',
  'audio/flac',
  'audio/x-flac',
]);

export const OPAQUE_TYPE = 'application/octet-stream';

/** The declared type when it is a displayable raster image, audio or video type; else opaque bytes. */
export function displayBlobType(declared: unknown): string {
  if (typeof declared !== 'string') return OPAQUE_TYPE;
  const type = declared.split(';')[0].trim().toLowerCase();
  return DISPLAY_TYPES.has(type) ? type : OPAQUE_TYPE;
}

/** A thumbnail is always an image: any other answered type becomes opaque bytes. */
export function thumbnailBlobType(answered: string): string {
  const type = displayBlobType(answered);
  return type.startsWith('image/') ? type : OPAQUE_TYPE;
}
