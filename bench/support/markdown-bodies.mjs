// Message bodies that make a Markdown reader work hard: deep or wide nesting
// of quotes, lists and indentation, and long runs of the characters that open
// inline elements. Each is built to the given length (in UTF-16 units).

function fill(unit, length, head = '', tail = '') {
  const room = Math.max(0, length - head.length - tail.length);
  return head + unit.repeat(Math.floor(room / unit.length)) + tail;
}

function lines(line, length) {
  return fill(line + '\n', length).trimEnd();
}

// A fixed pseudo-random mix of Markdown's special characters and words.
function mix(length) {
  const pieces = [
    '- ',
    '> ',
    '* ',
    '1. ',
    '**',
    '_',
    '`',
    '[',
    '](',
    ')',
    '![',
    '<',
    '>',
    '|',
    '~~',
    '\\',
    '#',
    '\n',
    '    ',
    'word ',
    'http://a.b/',
    'www.x.y',
    '@u:s.t ',
    ':e:',
    '\t',
    '&amp;',
    '---\n',
    '```\n',
  ];
  let seed = 20240601;
  let out = '';
  while (out.length < length) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    out += pieces[seed % pieces.length];
  }
  return out.slice(0, length);
}

/** [name, body] pairs, each body `length` long. */
export function hostileMarkdownBodies(length) {
  const indentLadder = [];
  for (let i = 0, size = 0; size < length; i++) {
    const line = ' '.repeat((2 * i) % 40) + '- item\n';
    indentLadder.push(line);
    size += line.length;
  }
  return [
    ['bullets in a row', fill('- ', length, '', 'x')],
    ['stars in a row', fill('* ', length, '', 'x')],
    ['numbers in a row', fill('1. ', length, '', 'x')],
    ['quotes in a row', fill('>', length, '', ' x')],
    ['quotes and bullets', fill('> - ', length, '', 'x')],
    ['bullets without blanks between lines', lines('- - - - - - - - - - - - - - - - - - - - x', length)],
    ['16 bullets a line', lines('- '.repeat(16) + 'x', length)],
    ['16 quotes a line', lines('> '.repeat(16) + 'x', length)],
    ['16 mixed markers a line', lines('> 1. - > * + > '.repeat(3) + 'x', length)],
    ['indentation ladder', indentLadder.join('').slice(0, length)],
    ['indented bullets', lines(' '.repeat(32) + '- ' + '- '.repeat(15) + 'x', length)],
    ['tabs and bullets', lines('\t- '.repeat(16) + 'x', length)],
    ['lazy quote lines', lines('> '.repeat(16) + 'a\nb', length)],
    ['emphasis run', fill('*a **', length)],
    ['underscores', fill('_', length)],
    ['mixed delimiters', fill('**_~~*', length)],
    ['open brackets', fill('[', length)],
    ['link openers', fill('[a](', length)],
    ['image openers', fill('![', length)],
    ['nested brackets', fill('[', length / 2) + fill(']', length / 2)],
    ['backticks', fill('a`', length)],
    ['backtick runs', fill('``` `` `', length)],
    ['angle brackets', fill('<a ', length)],
    ['autolinks', fill('www.a.', length)],
    ['addresses', fill('http://a', length)],
    ['table', '|a'.repeat(100) + '\n' + '|-'.repeat(100) + '\n' + lines('|x'.repeat(100), length - 402)],
    ['wide table head', fill('|a', length / 2) + '\n' + fill('|-', length / 2 - 2)],
    ['reference definitions', lines('[a]: <b> "c"\n[a]', length)],
    ['setext headings', lines('a\n=', length)],
    ['escapes', fill('\\*', length)],
    ['entities', fill('&#x', length)],
    ['fences', lines('```\n~~~', length)],
    ['special mix', mix(length)],
    // One short pattern of inline syntax repeated: each makes the reader try
    // a construct at every repetition that runs on to the end of the body.
    ...INLINE_FAMILIES.map(([name, unit, tail = '']) => [name, fill(unit, length, '', tail)]),
  ];
}

// [name, unit, what closes the body]
const INLINE_FAMILIES = [
  ['link destinations', '[a](b', ')'],
  ['link destinations in angle brackets', '[a](<b', ')'],
  ['link destinations with parentheses', '[a](b(', ')'],
  ['empty link destinations', '[a](', ')'],
  ['image destinations', '![a](', ')'],
  ['link titles in double quotes', '[a](b "c', ')'],
  ['link titles in single quotes', "[a](b 'c", ')'],
  ['link titles in parentheses', '[a](b (c', ')'],
  ['links after text', '[a](b)c(', ')'],
  ['link text with code', '[`a`](', ')'],
  ['link text with emphasis', '[*a](', ')'],
  ['link text with brackets', '[[a](', ')'],
  ['escaped brackets', '\\['],
  ['brackets and escapes', '[\\'],
  ['reference links', '[a]['],
  ['image references', '![a]['],
  ['bracket pairs', '[]'],
  ['emphasis openers', '*a'],
  ['strong openers', '**a'],
  ['underscore openers', '_a'],
  ['underscore closers', 'a_'],
  ['strikethrough openers', '~~a'],
  ['emphasis around code', '*`', ')'],
  ['underscores around code', '_`', ')'],
  ['tildes around code', '~`', ')'],
  ['code span openers', '``a`'],
  ['code spans of spaces', '` `'],
  ['tags left open', '<a b="'],
  ['comments left open', '<!--'],
  ['processing instructions left open', '<?'],
  ['address autolinks left open', '<http://'],
  ['mail autolinks left open', '<a@'],
  ['web addresses', 'www.a'],
  ['mail addresses', 'a_a.', '@b.co'],
];

/**
 * Every pattern of one or two of Markdown's characters (and letters,
 * digits, blanks and line breaks), repeated to `length`, with and without a
 * closing ")" at the end: [name, body] pairs.
 */
export function generatedMarkdownBodies(length) {
  const chars = [
    '[',
    ']',
    '(',
    ')',
    '<',
    '>',
    '`',
    '\\',
    '*',
    '_',
    '~',
    '!',
    '"',
    "'",
    ' ',
    'a',
    '\n',
    ':',
    '/',
    '@',
    '.',
    '&',
    '#',
    '|',
    '-',
    '=',
    '\t',
    '{',
    '$',
    '1',
  ];
  const units = [...chars];
  for (const a of chars) for (const b of chars) units.push(a + b);
  const bodies = [];
  for (const unit of units) {
    bodies.push([JSON.stringify(unit), fill(unit, length)]);
    bodies.push([JSON.stringify(unit) + ' then ")"', fill(unit, length, '', ')')]);
  }
  return bodies;
}
