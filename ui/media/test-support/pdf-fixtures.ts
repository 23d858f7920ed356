// Small PDF documents made on the spot for the viewer's tests and the
// benchmark: N pages each saying "Page n of N" in a standard font, the
// first with a link to an outside address; a password-protected one; a
// damaged one.

const enc = new TextEncoder();

function assemble(objects: string[], trailerExtra = ''): Uint8Array {
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R${trailerExtra} >>\nstartxref\n${xref}\n%%EOF\n`;
  return enc.encode(out);
}

/** A document of `pages` pages; page 1 links to `link`, through `action` (a PDF action dictionary) when given. */
export function makePdf(pages: number, link = 'https://example.org/from-pdf', action = `<< /S /URI /URI (${link}) >>`): Uint8Array {
  // 1 catalog, 2 pages, 3 font, 4 link annotation, then per page: page object and content stream.
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  objects.push(`<< /Type /Annot /Subtype /Link /Rect [72 680 300 710] /Border [0 0 0] /A ${action} >>`);
  const kids: string[] = [];
  for (let n = 1; n <= pages; n++) {
    const page = objects.length + 1;
    const content = page + 1;
    kids.push(`${page} 0 R`);
    const annots = n === 1 ? ' /Annots [4 0 R]' : '';
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 760] /Resources << /Font << /F1 3 0 R >> >> /Contents ${content} 0 R${annots} >>`);
    const text = `BT /F1 24 Tf 72 690 Td (Page ${n} of ${pages}) Tj ET`;
    objects.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  return assemble(objects);
}

/** A one-page document that asks for a user password (its check values match no password). */
export function makePasswordPdf(): Uint8Array {
  const pdf = new TextDecoder().decode(makePdf(1));
  const objects: string[] = [];
  for (const m of pdf.matchAll(/\d+ 0 obj\n([\s\S]*?)\nendobj/g)) objects.push(m[1]);
  const hex = (c: string) => `<${c.repeat(64)}>`;
  objects.push(`<< /Filter /Standard /V 1 /R 2 /O ${hex('a')} /U ${hex('b')} /P -4 >>`);
  return assemble(objects, ` /Encrypt ${objects.length} 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]`);
}

/** Starts like a PDF, then is no PDF. */
export function makeDamagedPdf(): Uint8Array {
  return enc.encode('%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\nthis is not the rest of a document\n');
}
