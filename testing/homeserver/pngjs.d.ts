// The part of pngjs that the thumbnailer uses (the package ships no types).
declare module 'pngjs' {
  interface PNGImage {
    width: number;
    height: number;
    data: Buffer;
  }
  export const PNG: {
    new (opts: { width: number; height: number }): PNGImage;
    sync: {
      read(data: Buffer): PNGImage;
      write(png: PNGImage, opts?: { colorType?: number }): Buffer;
    };
  };
}
