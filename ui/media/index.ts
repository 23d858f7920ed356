// ui/media — authenticated and encrypted attachments in a bounded cache,
// thumbnails, uploads, saving files, the image lightbox and the PDF viewer.
//
// Its public face: later areas import only this module. The PDF viewer's
// module is loaded on first use (views/lazy-pdf-lightbox); only its lazy
// wrapper is exported here, never the viewer itself.

export { mxcToThumbnailUrl, fetchMediaBlob, exceedsDisplayCap, fetchImageAsBlob, fetchMediaAsBlob } from './media-loader';
export { useMxcThumbnail, useMxcMedia } from './media-hooks';
export { uploadMedia } from './upload';
export { useNearViewport } from './near-viewport';
export { saveBlob } from './save-file';
export { attachmentSaveName } from './logic/save-name';
export { parseContentUri } from './logic/content-uri';
export { ImageLightbox } from './views/image-lightbox';
export { LazyPdfLightbox } from './views/lazy-pdf-lightbox';
