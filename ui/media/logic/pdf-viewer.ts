// The PDF viewer's pure rules: zoom steps, page turning and which link
// addresses of a document may leave the window.

export const PDF_START_SCALE = 1.2;
export const PDF_MIN_SCALE = 0.5;
export const PDF_MAX_SCALE = 3;
const STEP = 0.2;

/** One step up, at most 3 (plain floating-point addition, as the display rounds it). */
export function zoomIn(scale: number): number {
  return Math.min(scale + STEP, PDF_MAX_SCALE);
}

/** One step down, at least 0.5. */
export function zoomOut(scale: number): number {
  return Math.max(scale - STEP, PDF_MIN_SCALE);
}

/** The zoom as shown: the factor times 100, rounded, with "%". */
export function zoomText(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

/** The page after `page`, or `page` itself on the last one (or while no count is known). */
export function nextPage(page: number, numPages: number | null): number {
  return page < (numPages ?? 1) ? page + 1 : page;
}

export function previousPage(page: number): number {
  return page > 1 ? page - 1 : page;
}

const EXTERNAL = /^(?:https?|mailto):/i;

/** Whether a link of a document may be handed to the opener: web and mail addresses only. */
export function isExternalPdfLink(url: string): boolean {
  return EXTERNAL.test(url.trim());
}
