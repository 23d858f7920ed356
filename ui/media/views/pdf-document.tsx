// The PDF renderer behind the viewer: pdf.js with its parser on a worker of
// its own (served from the page's own files), one page drawn on a canvas
// with its text layer (selectable) and its annotation layer (links). The
// document comes from another user: the parser gets no network, no scripts
// and no forms, links leave only through the system's opener, and closing
// the viewer destroys the document together with its worker.

import { useEffect, useRef, useState } from 'react';
import { AnnotationLayer, getDocument, GlobalWorkerOptions, TextLayer } from 'pdfjs-dist/legacy/build/pdf.mjs';
import type { DocumentInitParameters, PDFDocumentProxy, RenderTask } from 'pdfjs-dist/types/src/display/api';
import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import { isExternalPdfLink } from '../logic/pdf-viewer';
import { openOutside } from '@/shell/platform/open-outside';
import './pdf-layers.css';

GlobalWorkerOptions.workerSrc = workerUrl;

/** A document that has not loaded after this long counts as failed, and its worker is ended. */
const LOAD_TIMEOUT_MS = 30_000;
/** The canvas never holds more pixels than this, whatever size a page claims. */
const MAX_CANVAS_PIXELS = 4096 * 4096;

export interface PdfDocumentProps {
  data: Uint8Array;
  pageNumber: number;
  scale: number;
  onLoaded(numPages: number): void;
  onFailed(err: unknown): void;
  /** An internal link of the document asks for one of its pages. */
  onGoToPage(pageNumber: number): void;
}

type LinkService = ConstructorParameters<typeof AnnotationLayer>[0]['linkService'];

const LINK_ANNOTATION = 2;

/**
 * The annotations without links whose address pdf.js took from a script
 * action (`app.launchURL`, `window.open`) or a launch action: only plain URI
 * links and links within the document are links. pdf.js marks the address it
 * recovered from those actions with `newWindow`; a URI action never has it.
 */
export function plainLinks<T extends { annotationType?: number; newWindow?: unknown }>(annotations: T[]): T[] {
  return annotations.filter((a) => !(a.annotationType === LINK_ANNOTATION && a.newWindow !== undefined));
}

function linkServiceFor(doc: PDFDocumentProxy, goTo: (page: number) => void): LinkService {
  const service = {
    externalLinkEnabled: true,
    addLinkAttributes(link: HTMLAnchorElement, url: string) {
      link.href = url;
      link.rel = 'noopener noreferrer nofollow';
      link.setAttribute('data-pdf-link', '');
      link.onclick = (e) => {
        e.preventDefault();
        if (isExternalPdfLink(url)) openOutside(url.trim());
        return false;
      };
    },
    getDestinationHash: () => '#',
    getAnchorUrl: () => '#',
    async goToDestination(dest: unknown) {
      try {
        const explicit = typeof dest === 'string' ? await doc.getDestination(dest) : dest;
        const ref = Array.isArray(explicit) ? explicit[0] : null;
        const index = typeof ref === 'number' ? ref : ref && typeof ref === 'object' ? await doc.getPageIndex(ref as never) : null;
        if (typeof index === 'number') goTo(index + 1);
      } catch {
        // A destination that does not resolve leads nowhere.
      }
    },
    executeNamedAction() {},
    executeSetOCGState() {},
    getAttachmentContent: async () => null,
  };
  return service as unknown as LinkService;
}

export default function PdfDocument({ data, pageNumber, scale, onLoaded, onFailed, onGoToPage }: PdfDocumentProps) {
  const [doc, setDoc] = useState<PDFDocumentProxy | null>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const linksRef = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const handlers = useRef({ onLoaded, onFailed, onGoToPage });
  useEffect(() => {
    handlers.current = { onLoaded, onFailed, onGoToPage };
  });

  // The document: loaded from a copy of the bytes (the worker takes the
  // buffer it is given), destroyed with its worker when the bytes change or
  // the viewer goes, and also after a failure.
  useEffect(() => {
    const options: DocumentInitParameters & { isEvalSupported: boolean } = {
      data: data.slice(),
      // Older releases compiled font outlines with eval; refused here should one ever be used.
      isEvalSupported: false,
      enableXfa: false,
      stopAtErrors: false,
      useWorkerFetch: false,
      useWasm: false,
      disableAutoFetch: true,
      disableStream: true,
      disableRange: true,
      verbosity: 0,
    };
    let live = true;
    const task = getDocument(options);
    const fail = (err: unknown) => {
      if (!live) return;
      live = false;
      void task.destroy();
      handlers.current.onFailed(err);
    };
    const timer = setTimeout(() => fail(new Error('the document did not load in time')), LOAD_TIMEOUT_MS);
    task.promise.then(
      (loaded) => {
        clearTimeout(timer);
        if (!live) return;
        setDoc(loaded);
        handlers.current.onLoaded(loaded.numPages);
      },
      (err: unknown) => {
        clearTimeout(timer);
        fail(err);
      },
    );
    return () => {
      live = false;
      clearTimeout(timer);
      setDoc(null);
      void task.destroy();
      // The text layer's measuring canvases and caches are shared by all documents.
      TextLayer.cleanup();
    };
  }, [data]);

  // One page at the scale, with its layers; a newer page or scale cancels the drawing under way.
  useEffect(() => {
    if (!doc) return;
    let live = true;
    let renderTask: RenderTask | null = null;
    let textLayer: TextLayer | null = null;
    void (async () => {
      try {
        const page = await doc.getPage(Math.min(Math.max(1, pageNumber), doc.numPages));
        if (!live) return;
        const viewport = page.getViewport({ scale });
        const canvas = canvasRef.current!;
        const area = viewport.width * viewport.height;
        const ratio = Math.min(window.devicePixelRatio || 1, area > 0 ? Math.sqrt(MAX_CANVAS_PIXELS / area) : 1);
        canvas.width = Math.max(1, Math.floor(viewport.width * ratio));
        canvas.height = Math.max(1, Math.floor(viewport.height * ratio));
        canvas.style.width = `${Math.floor(viewport.width)}px`;
        canvas.style.height = `${Math.floor(viewport.height)}px`;
        setSize({ width: Math.floor(viewport.width), height: Math.floor(viewport.height) });
        renderTask = page.render({ canvas, viewport, transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined, annotationMode: 1 });
        // A newer page or scale may cancel the drawing before it is awaited
        // below; its cancellation is expected, never an unhandled failure.
        renderTask.promise.catch(() => {});
        const text = textRef.current!;
        const links = linksRef.current!;
        text.replaceChildren();
        links.replaceChildren();
        textLayer = new TextLayer({ textContentSource: page.streamTextContent(), container: text, viewport });
        const annotations = plainLinks(await page.getAnnotations({ intent: 'display' }));
        if (!live) return;
        const linkService = linkServiceFor(doc, (n) => handlers.current.onGoToPage(n));
        const layer = new AnnotationLayer({ div: links, page, viewport, linkService } as ConstructorParameters<typeof AnnotationLayer>[0]);
        await Promise.all([
          renderTask.promise,
          textLayer.render(),
          layer.render({ annotations, viewport, div: links, page, linkService, renderForms: false, enableScripting: false }),
        ]);
      } catch (err) {
        if (!live || (err as { name?: string })?.name === 'RenderingCancelledException') return;
        handlers.current.onFailed(err);
      }
    })();
    return () => {
      live = false;
      renderTask?.cancel();
      textLayer?.cancel();
    };
  }, [doc, pageNumber, scale]);

  return (
    <div
      className="pdf-page shadow-2xl"
      style={{ ['--total-scale-factor' as string]: String(scale), width: size?.width, height: size?.height }}
      data-pdf-page={doc ? pageNumber : undefined}
      // Nothing inside the page navigates the window: links are handed out above.
      onClickCapture={(e) => {
        if ((e.target as Element).closest?.('a')) e.preventDefault();
      }}
      onAuxClickCapture={(e) => {
        if ((e.target as Element).closest?.('a')) e.preventDefault();
      }}
    >
      <canvas ref={canvasRef} />
      <div ref={textRef} className="textLayer" />
      <div ref={linksRef} className="annotationLayer" />
    </div>
  );
}
