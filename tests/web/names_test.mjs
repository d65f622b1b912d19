// The reader's archive reading and name rules, in node: the shared table of
// link cases (which the book model passes too, resolve_test.cpp) and the
// archive of the sample book, read as the command line tool extracts it.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {test} from 'node:test';
import {deflateSync} from 'node:zlib';

const here = path.dirname(new URL(import.meta.url).pathname);
const N = createRequire(import.meta.url)('../../web/reader/names.js');
const binDir = process.env.QB_BIN_DIR || path.resolve(here, '../../build/bin');
const table = JSON.parse(fs.readFileSync(path.join(here, 'resolve_cases.json'), 'utf8'));

// JSON text is Unicode; the archive's names and a page's links are bytes.
const bytes = (text) => (text === undefined ? undefined : N.utf8ByteString(text));

test('every link of the shared table resolves as the book model resolves it', () => {
  let count = 0;
  for (const book of table.books) {
    const names = new N.BookNames(book.entries.map(bytes));
    for (const item of book.cases) {
      const got = names.resolve(bytes(item.from), bytes(item.href));
      const want = {
        kind: item.kind,
        path: bytes(item.path ?? ''),
        fragment: bytes(item.fragment ?? ''),
        url: bytes(item.url ?? ''),
        entry: item.entry === undefined ? undefined : bytes(item.entry),
      };
      const where = book.name + ': ' + JSON.stringify(item.href) + ' from ' + item.from;
      assert.equal(got.kind, want.kind, where);
      if (want.kind !== 'none' && want.kind !== 'external') assert.equal(got.path, want.path, where);
      assert.equal(got.fragment, want.fragment, where);
      assert.equal(got.url, want.url, where);
      assert.equal(got.entry >= 0 ? names.names[got.entry] : undefined, want.entry, where);
      ++count;
    }
  }
  assert.ok(count > 30);
});

function sampleArchive(folder) {
  const ebook = path.join(folder, 'tour.bin');
  execFileSync(path.join(binDir, 'quirebind-cli'), ['create', '--force', path.join(binDir, 'scripts/tour.ebo'), ebook]);
  const file = fs.readFileSync(ebook);
  const offset = file.readInt32LE(file.length - 4);
  execFileSync(path.join(binDir, 'quirebind-cli'), ['extract', '--force', ebook, path.join(folder, 'files')]);
  return new Uint8Array(file.subarray(offset, file.length - 4));
}

test('the sample book\'s archive reads as the command line tool extracts it', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-web-names-'));
  try {
    const archive = sampleArchive(folder);
    const index = N.parseArchive(archive);
    assert.equal(index.end, archive.length);
    assert.equal(index.title, 'Ebook');
    const list = N.nonBlankLines(N.byteString(await N.readEntry(archive, index.entries[0])));
    assert.equal(list[0], 'bookbegin.htm');
    assert.equal(list.length, 10);
    const bounds = N.sequenceBounds(list);
    assert.deepEqual([bounds.first, bounds.last], [0, 9]);
    let stored = 0;
    for (const entry of index.entries) {
      const want = fs.readFileSync(path.join(folder, 'files', entry.name));
      const got = await N.readEntry(archive, entry);
      assert.ok(Buffer.from(got).equals(want), entry.name);
      stored += entry.records.filter((record) => record.length < 0).length;
      assert.equal(entry.records.length, Math.ceil(want.length / N.kChunkSize), entry.name);
    }
    assert.ok(index.entries.some((entry) => entry.records.length > 1), 'an entry of several chunks');
    assert.equal(await N.readEntry(archive, index.entries[7], 16384), null, 'a limit below the entry');
    assert.ok(stored >= 0);
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
});

test('a damaged archive is refused with the offset of the fault', async () => {
  const int32 = (value) => {
    const b = Buffer.alloc(4);
    b.writeInt32LE(value);
    return b;
  };
  const header = Buffer.concat([int32(5), Buffer.from('Ebook'), int32(3), int32(1)]);
  const entry = (name, records) => Buffer.concat([int32(name.length), Buffer.from(name), int32(0),
    ...(records ? [Buffer.from('EC2\0', 'latin1'), ...records, int32(0)] : [])]);
  const cases = [
    {what: 'cut inside the header', bytes: header.subarray(0, 10), error: /FormatError: at byte 9: the archive ends inside the total size/},
    {what: 'no end mark', bytes: Buffer.concat([header, entry('a.txt')]), error: /FormatError: at byte 30: the archive ends inside a name length/},
    {what: 'a name beyond the end', bytes: Buffer.concat([header, int32(99), Buffer.from('a')]), error: /FormatError: at byte 17: name length 99 passes/},
    {what: 'a negative name length', bytes: Buffer.concat([header, int32(-2), int32(0)]), error: /FormatError: at byte 17: negative name length -2/},
    {what: 'a record too long', bytes: Buffer.concat([header, entry('a.txt', [int32(16385)]), int32(0)]), error: /FormatError: at byte 34: chunk record length 16385 out of range/},
    {what: 'a record beyond the end', bytes: Buffer.concat([header, entry('a.txt', [int32(-40), Buffer.alloc(3)])]), error: /FormatError: at byte 34: chunk record passes the end/},
  ];
  for (const item of cases) {
    assert.throws(() => N.parseArchive(new Uint8Array(item.bytes)), item.error, item.what);
  }
  const sound = Buffer.concat([header, entry('a.txt', [int32(5), Buffer.from('hello')]), int32(0)]);
  const index = N.parseArchive(new Uint8Array(sound));
  await assert.rejects(N.readEntry(new Uint8Array(sound), index.entries[0]), /at byte 34: a chunk record does not inflate/);
  const stored = Buffer.concat([header, entry('b.txt', [int32(-5), Buffer.from('plain')]), entry('empty'), int32(0)]);
  const both = N.parseArchive(new Uint8Array(stored));
  assert.deepEqual(both.entries.map((e) => e.name), ['b.txt', 'empty']);
  assert.equal(Buffer.from(await N.readEntry(new Uint8Array(stored), both.entries[0])).toString(), 'plain');
  assert.equal((await N.readEntry(new Uint8Array(stored), both.entries[1])).length, 0);
});

test('a record is inflated up to a chunk\'s size and no further', async () => {
  const int32 = (value) => {
    const b = Buffer.alloc(4);
    b.writeInt32LE(value);
    return b;
  };
  const archiveOf = (inflated) => {
    const packed = deflateSync(Buffer.alloc(inflated, 0x61), {level: 9});
    return new Uint8Array(Buffer.concat([int32(0), int32(inflated), int32(1), int32(5), Buffer.from('a.txt'),
      int32(0), Buffer.from('EC2\0', 'latin1'), int32(packed.length), packed, int32(0), int32(0)]));
  };
  // Counts what the inflater hands on, to show how far a record was inflated.
  const Inflater = globalThis.DecompressionStream;
  let handedOn = 0;
  globalThis.DecompressionStream = class {
    constructor(format) {
      const inner = new Inflater(format);
      const count = new TransformStream({transform(piece, out) {
        handedOn += piece.length;
        out.enqueue(piece);
      }});
      this.writable = inner.writable;
      this.readable = inner.readable.pipeThrough(count);
    }
  };
  try {
    const cases = [
      {inflated: 16384, ok: true},
      {inflated: 16385, ok: false},
      {inflated: 8 << 20, ok: false}, // a few KiB that inflate to 8 MiB
    ];
    for (const item of cases) {
      handedOn = 0;
      const bytes = archiveOf(item.inflated);
      const entry = N.parseArchive(bytes).entries[0];
      if (item.ok) {
        assert.equal((await N.readEntry(bytes, entry)).length, item.inflated, String(item.inflated));
      } else {
        await assert.rejects(N.readEntry(bytes, entry), /a chunk record does not inflate/, String(item.inflated));
      }
      assert.ok(handedOn < 1 << 20, item.inflated + ' inflated ' + handedOn + ' bytes');
    }
  } finally {
    globalThis.DecompressionStream = Inflater;
  }
});

test('pages without a title are named in the contents as the viewer names them', () => {
  const cases = [
    ['chime.wav', false, '', 'chime'],
    ['Big_red  barn.jpeg', false, '', 'Big red barn'],
    ['a--b---c.png', false, '', 'a b c'],
    ['well-known.gif', false, '', 'well-known'],
    ['.hidden', false, '', '.hidden'],
    ['archive.tar.gz', true, '', 'archive.tar'],
    ['notes.txt', true, '\n  \n--\nChapter  one\tbegins\nmore', 'Chapter one begins'],
    ['notes.txt', true, '\ufeffHello\n', 'Hello'],
    ['Notes_2.txt', true, '\n\n', 'Notes 2'],
    ['cut.txt', true, '\n\nA line cut at the head\'s en', 'cut'],
    ['one.txt', true, 'A single line without an end', 'A single line without an end'],
    ['long.txt', true, 'Words that run on and on well past the sixty bytes that a name may have in the list\n',
      'Words that run on and on well past the sixty bytes that a\u2026'],
    ['\u00e9t\u00e9.txt', true, '', '\u00e9t\u00e9'],
  ];
  for (const [name, isText, head, want] of cases) {
    assert.equal(N.contentsName(name, isText, head), want, name + ' / ' + head);
  }
});

test('the kinds of names and sounds, and text read as the viewer reads it', () => {
  const kinds = [['a.HTM', 'html'], ['b.xhtml', 'html'], ['c.txt', 'text'], ['d.JPEG', 'picture'],
    ['e.svg', 'picture'], ['f.Mid', 'sound'], ['g.mp3', 'sound'], ['h.css', 'other'], ['noext', 'other'],
    ['dir.htm/file', 'other']];
  for (const [name, page] of kinds) assert.equal(N.kindOfName(name).page, page, name);
  const sounds = [['RIFF\0\0\0\0WAVEfmt ', 'wav'], ['MThd\0\0\0\x06', 'midi'], ['ID3\x04', 'mp3'],
    ['\xff\xfb\x90', 'mp3'], ['#EXTM3U\nhttp://x', null]];
  for (const [head, kind] of sounds) assert.equal(N.soundKindOf(N.bytesOf(head)), kind, head);
  assert.equal(N.decodeText(new Uint8Array([0x63, 0x61, 0x66, 0xc3, 0xa9])), 'caf\u00e9');
  assert.equal(N.decodeText(new Uint8Array([0x63, 0x61, 0x66, 0xe9, 0x80, 0x81, 0x9f])), 'caf\u00e9\u20ac\x81\u0178');
  assert.equal(N.decodeText(new Uint8Array([0x61, 0xc3]), true), 'a', 'a cut in a character');
  assert.deepEqual(N.nonBlankLines('a\r\n\r\n  \nb\rc\0d'), ['a', 'b', 'c']);
  const markers = [[['x', 'BookBegin.htm', 'y', 'bookend.htm', 'z'], [1, 3]],
    [['bookend.htm', 'a', 'bookbegin.htm'], [0, 2]], [['a', 'b', '/p/bookend.htm'], [0, 2]]];
  for (const [lines, bounds] of markers) {
    const got = N.sequenceBounds(lines);
    assert.deepEqual([got.first, got.last], bounds, lines.join(' '));
  }
});
