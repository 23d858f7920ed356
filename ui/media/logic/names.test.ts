import { expect, test } from 'vitest';
import { attachmentSaveName, imageSaveName } from './save-name';
import { parseContentUri } from './content-uri';

test.each([
  ['report.pdf', 'report.pdf', 'pdf'],
  ['../../.config/autostart/evil.desktop', 'evil.desktop', 'desktop'],
  ['C:\\Windows\\x.bat', 'x.bat', 'bat'],
  ['..bashrc', 'bashrc', null],
  ['photo\u202Egpj.exe', 'photogpj.exe', 'exe'],
  ['a\u0000b\nc.txt', 'abc.txt', 'txt'],
  ['', 'download', null],
  ['....', 'download', null],
  ['notes', 'notes', null],
  ['ends.', 'ends.', null],
])('the save name of %j is %j with the filter %j', (body, name, extension) => {
  expect(attachmentSaveName(body)).toEqual({ name, extension });
});

test.each([
  ['holiday.jpeg', 'holiday.jpeg', 'jpeg'],
  ['my picture', 'my_picture.png', 'png'],
  ['ends.', 'ends.', ''],
  ['a.b c', 'a.b_c', 'b c'],
  [undefined, 'image.png', 'png'],
])('the lightbox offers %j as %j with the filter %j', (alt, name, extension) => {
  expect(imageSaveName(alt)).toEqual({ name, extension });
});

test.each([
  ['mxc://example.org/abc_DEF-1', { serverName: 'example.org', mediaId: 'abc_DEF-1' }],
  ['mxc://127.0.0.1:8448/x', { serverName: '127.0.0.1:8448', mediaId: 'x' }],
  ['mxc://[::1]:8448/x', { serverName: '[::1]:8448', mediaId: 'x' }],
  ['mxc://example.org/', null],
  ['mxc://example.org/a/b', null],
  ['mxc://example.org/..', null],
  ['mxc://ex ample.org/a', null],
  ['mxc://example.org/a%2F..', null],
  ['mxc://user@example.org/a', null],
  [null, null],
])('the content URI %j is %j', (uri, parts) => {
  expect(parseContentUri(uri)).toEqual(parts);
});
