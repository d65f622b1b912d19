// The web book's archive and name rules: reading the archive (reading list
// and 16 KiB zlib chunks), the page sequence between the markers, and how a
// link written on a page finds its entry. The rules are the book model's
// (book/book.cpp, book/archivenames.cpp); tests/web/resolve_cases.json holds
// the cases that both must pass.
//
// Names and paths are byte strings: one character per byte (0 to 255), as
// the archive stores them, so that case folding touches A to Z only and a
// name compares byte for byte.
'use strict';

const QbNames = (() => {
  const kChunkSize = 16384;
  const kChunkMarker = 0x00324345; // "EC2" and a zero byte, little-endian
  const kMaxFullPathBytes = 4096;
  const kMaxNameParts = 64;
  const kOutsideFolder = '_outside/';

  // ---- bytes and text

  function byteString(bytes) {
    let text = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return text;
  }

  function bytesOf(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
    return bytes;
  }

  // A link as the page's text holds it (Unicode) in the bytes of UTF-8.
  function utf8ByteString(text) {
    return byteString(new TextEncoder().encode(text));
  }

  // Windows-1252's characters for the bytes 0x80 to 0x9F (the rest are
  // Latin-1's); the five it leaves free stand for themselves.
  const kWindows1252 = Array.from(
      '\u20ac\x81\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\x8d\u017d\x8f' +
      '\x90\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\x9d\u017e\u0178');

  // Text of a file: UTF-8 when the bytes are valid UTF-8, else Windows-1252,
  // as the viewer reads pages. A cut at the end (a first chunk) still counts
  // as UTF-8 when cut is set.
  function decodeText(bytes, cut) {
    const strict = new TextDecoder('utf-8', {fatal: true});
    try {
      return strict.decode(bytes);
    } catch (e) {
      if (cut) {
        for (let drop = 1; drop <= 3 && drop < bytes.length; ++drop) {
          try {
            return strict.decode(bytes.subarray(0, bytes.length - drop));
          } catch (e2) {
            // try a shorter cut
          }
        }
      }
      return byteString(bytes).replace(/[\x80-\x9f]/g, (c) => kWindows1252[c.charCodeAt(0) - 0x80]);
    }
  }

  function displayName(name) {
    return decodeText(bytesOf(name), false);
  }

  function lowerAscii(text) {
    return text.replace(/[A-Z]+/g, (s) => s.toLowerCase());
  }

  const isSeparator = (c) => c === '/' || c === '\\';
  const isLetter = (c) => /^[A-Za-z]$/.test(c);
  const hasDrive = (path) => path.length >= 2 && isLetter(path[0]) && path[1] === ':';

  function lastSeparator(path) {
    return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  }

  function fileNamePart(path) {
    return path.substring(lastSeparator(path) + 1);
  }

  function folderPart(path) {
    return path.substring(0, lastSeparator(path) + 1);
  }

  function extensionOf(path) {
    const name = fileNamePart(path);
    const dot = name.lastIndexOf('.');
    return dot < 0 ? '' : name.substring(dot);
  }

  function trimBlanksAndControls(text) {
    let begin = 0;
    let end = text.length;
    while (begin < end && text.charCodeAt(begin) <= 32) ++begin;
    while (end > begin && text.charCodeAt(end - 1) <= 32) --end;
    return text.substring(begin, end);
  }

  function percentDecode(text) {
    return text.replace(/%([0-9A-Fa-f]{2})/g, (all, hex) => String.fromCharCode(parseInt(hex, 16)));
  }

  // ---- kinds of files, by the name's extension

  const kKinds = [
    {page: 'html', type: 'text/html', extensions: ['.htm', '.html', '.shtml', '.xhtml']},
    {page: 'text', type: 'text/plain', extensions: ['.txt']},
    {page: 'picture', type: 'image/gif', extensions: ['.gif']},
    {page: 'picture', type: 'image/jpeg', extensions: ['.jpg', '.jpeg']},
    {page: 'picture', type: 'image/bmp', extensions: ['.bmp']},
    {page: 'picture', type: 'image/png', extensions: ['.png']},
    {page: 'picture', type: 'image/svg+xml', extensions: ['.svg']},
    {page: 'sound', type: 'audio/wav', sound: 'wav', extensions: ['.wav']},
    {page: 'sound', type: 'audio/midi', sound: 'midi', extensions: ['.mid', '.midi']},
    {page: 'sound', type: 'audio/mpeg', sound: 'mp3', extensions: ['.mp3']},
    // Files that pages use but that are no pages of their own.
    {page: 'other', type: 'text/css', extensions: ['.css']},
    {page: 'other', type: 'font/ttf', extensions: ['.ttf']},
    {page: 'other', type: 'font/otf', extensions: ['.otf']},
    {page: 'other', type: 'font/woff', extensions: ['.woff']},
    {page: 'other', type: 'font/woff2', extensions: ['.woff2']},
  ];
  const kOther = {page: 'other', type: 'application/octet-stream', extensions: []};

  function kindOfName(name) {
    const extension = lowerAscii(extensionOf(name));
    return kKinds.find((kind) => kind.extensions.includes(extension)) || kOther;
  }

  // The sound that the first bytes are, as only such bytes are played.
  function soundKindOf(bytes) {
    const at = (i, text) => byteString(bytes.subarray(i, i + text.length)) === text;
    if (at(0, 'RIFF') && at(8, 'WAVE')) return 'wav';
    if (at(0, 'MThd')) return 'midi';
    if (at(0, 'ID3')) return 'mp3';
    if (bytes.length >= 2 && bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0) return 'mp3';
    return null;
  }

  // Bytes of no known kind are text when their head holds no zero byte.
  function looksLikeText(bytes) {
    return bytes.subarray(0, 4096).indexOf(0) < 0;
  }

  // ---- the archive

  class FormatError extends Error {
    constructor(offset, detail) {
      super('at byte ' + offset + ': ' + detail);
      this.name = 'FormatError';
      this.offset = offset;
    }
  }

  // Indexes an archive: its title and, for every entry, its name and where
  // its chunk records lie. Nothing is inflated here.
  function parseArchive(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 0;
    const int32 = (what) => {
      if (at + 4 > bytes.length) throw new FormatError(at, 'the archive ends inside ' + what);
      const value = view.getInt32(at, true);
      at += 4;
      return value;
    };
    const text = (length, what) => {
      if (length < 0 || length > bytes.length - at) {
        throw new FormatError(at - 4, what + ' length ' + length + ' passes the end of the archive');
      }
      const value = byteString(bytes.subarray(at, at + length));
      at += length;
      return value;
    };
    const title = text(int32('the title length'), 'title');
    const totalSize = int32('the total size');
    const fileCount = int32('the file count');
    const entries = [];
    for (;;) {
      const nameAt = at;
      const nameLength = int32('a name length');
      if (nameLength === 0) break;
      if (nameLength < 0) throw new FormatError(nameAt, 'negative name length ' + nameLength);
      const name = text(nameLength, 'name');
      const date = int32('a date');
      const records = [];
      if (at + 4 <= bytes.length && view.getInt32(at, true) === kChunkMarker) {
        at += 4;
        for (;;) {
          const recordAt = at;
          const length = int32('a chunk record');
          if (length === 0) break;
          const size = Math.abs(length);
          if (size > kChunkSize) {
            throw new FormatError(recordAt, 'chunk record length ' + length + ' out of range');
          }
          if (size > bytes.length - at) {
            throw new FormatError(recordAt, 'chunk record passes the end of the archive');
          }
          records.push({at, length});
          at += size;
        }
      }
      entries.push({name, date, records});
    }
    return {title, totalSize, fileCount, entries, end: at};
  }

  async function inflateRecord(bytes, record) {
    const data = bytes.subarray(record.at, record.at + Math.abs(record.length));
    if (record.length < 0) return data;
    const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate'));
    // Read a piece at a time and stopped once past a chunk's size, so that a
    // record that inflates to far more is never held whole.
    const reader = stream.getReader();
    const parts = [];
    let size = 0;
    try {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        size += value.length;
        if (size > kChunkSize) throw new Error('too long');
        parts.push(value);
      }
    } catch (e) {
      reader.cancel().catch(() => {});
      throw new FormatError(record.at - 4, 'a chunk record does not inflate');
    }
    const chunk = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      chunk.set(part, at);
      at += part.length;
    }
    return chunk;
  }

  // The bytes of an entry, its chunks inflated side by side.
  async function readEntry(bytes, entry, limit) {
    if (limit !== undefined && entry.records.length * kChunkSize > limit) return null;
    const chunks = await Promise.all(entry.records.map((record) => inflateRecord(bytes, record)));
    const size = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
    const whole = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      whole.set(chunk, at);
      at += chunk.length;
    }
    return whole;
  }

  // ---- the book's names

  const isBeginMarker = (line) => lowerAscii(fileNamePart(line)) === 'bookbegin.htm';
  const isEndMarker = (line) => lowerAscii(fileNamePart(line)) === 'bookend.htm';

  // The reading list's lines that hold more than blanks.
  function nonBlankLines(text) {
    const zero = text.indexOf('\0');
    if (zero >= 0) text = text.substring(0, zero);
    return text.split(/\r\n|\r|\n/).filter((line) => trimBlanksAndControls(line) !== '');
  }

  function sequenceBounds(lines) {
    let first = 0;
    let last = lines.length - 1;
    const begin = lines.findIndex(isBeginMarker);
    const end = lines.findIndex(isEndMarker);
    if (begin >= 0 && end >= 0 && end < begin) return {first, last};
    if (begin >= 0) first = begin;
    if (end >= 0) last = end;
    return {first, last};
  }

  function joinLinkPath(fromPath, link) {
    const windows = fromPath.includes('\\') && !fromPath.includes('/');
    const sep = windows ? '\\' : '/';
    let full;
    if (hasDrive(link)) {
      full = link;
    } else if (link !== '' && isSeparator(link[0])) {
      full = (hasDrive(fromPath) ? fromPath.substring(0, 2) : '') + link;
    } else {
      full = folderPart(fromPath) + link;
    }
    let root = '';
    let rest = full;
    if (hasDrive(rest)) {
      root = rest.substring(0, 2) + sep;
      rest = rest.substring(2);
    } else if (rest !== '' && isSeparator(rest[0])) {
      root = sep;
    }
    const segments = [];
    for (const segment of rest.split(/[/\\]/)) {
      if (segment === '..') {
        if (segments.length > 0 && segments[segments.length - 1] !== '..') {
          segments.pop();
        } else if (root === '') {
          segments.push(segment);
        }
      } else if (segment !== '' && segment !== '.') {
        segments.push(segment);
      }
    }
    return root + segments.join(sep);
  }

  function outsideLinkName(fromName, link) {
    if (link === '' || isSeparator(link[0]) || (link.length >= 2 && link[1] === ':')) return null;
    let from = fromName;
    if (lowerAscii(from.substring(0, kOutsideFolder.length)) === kOutsideFolder) {
      from = '../' + from.substring(kOutsideFolder.length);
    }
    const joined = joinLinkPath(from, link);
    if (!joined.startsWith('../') || joined.startsWith('../../')) return null;
    return kOutsideFolder + joined.substring(3);
  }

  function fullPathNames(path) {
    if (path.length >= 2 && path[1] === ':') path = path.substring(2);
    const names = [];
    if (path === '' || !isSeparator(path[0]) || path.length > kMaxFullPathBytes) return names;
    const tails = [];
    for (let at = lastSeparator(path); at >= 0 && tails.length < kMaxNameParts;
         at = at === 0 ? -1 : Math.max(path.lastIndexOf('/', at - 1), path.lastIndexOf('\\', at - 1))) {
      const tail = path.substring(at + 1);
      if (tail !== '' && !isSeparator(tail[0])) tails.push(tail);
    }
    for (let i = tails.length - 1; i >= 0; --i) {
      names.push(tails[i]);
      names.push(kOutsideFolder + tails[i]);
    }
    return names;
  }

  const kWebSchemes = ['http', 'https', 'mailto'];

  // The entries of a book by name, and how its links resolve.
  class BookNames {
    constructor(names) {
      this.names = names;
      this.byName = new Map();
      this.byFileName = new Map();
      names.forEach((name, index) => {
        const lower = lowerAscii(name);
        if (!this.byName.has(lower)) this.byName.set(lower, index);
        const file = lowerAscii(fileNamePart(name));
        if (!this.byFileName.has(file)) this.byFileName.set(file, []);
        this.byFileName.get(file).push(index);
      });
    }

    // The archive's own name lookup, without regard to case.
    findExact(name) {
      const index = this.byName.get(lowerAscii(name));
      return index === undefined ? -1 : index;
    }

    // The entry of a path: by its name, with the other separator, or as the
    // tail of a longer name. -1 when none.
    find(path) {
      if (path === '') return -1;
      let index = this.findExact(path);
      if (index >= 0) return index;
      const slash = path.includes('/');
      const backslash = path.includes('\\');
      if (slash !== backslash) {
        index = this.findExact(slash ? path.replace(/\//g, '\\') : path.replace(/\\/g, '/'));
        if (index >= 0) return index;
      }
      return this.findRelative(path);
    }

    findRelative(path) {
      let tail = lowerAscii(path).replace(/\\/g, '/');
      while (tail.startsWith('./')) tail = tail.substring(2);
      if (tail === '' || tail[0] === '/' || tail.includes(':') || tail.includes('../')) return -1;
      tail = '/' + tail;
      const candidates = this.byFileName.get(lowerAscii(fileNamePart(tail)));
      if (!candidates) return -1;
      for (const index of candidates) {
        const name = lowerAscii(this.names[index]).replace(/\\/g, '/');
        if (name.length > tail.length && name.endsWith(tail)) return index;
      }
      return -1;
    }

    // Where a link written on the page at fromPath leads: {kind, path,
    // fragment, url, entry}. kind is none, page, sound, external or missing.
    resolve(fromPath, href) {
      const target = {kind: 'none', path: '', fragment: '', url: '', entry: -1};
      let link = trimBlanksAndControls(href);
      if (link === '') return target;
      const colon = link.indexOf(':');
      if (colon > 1 && isLetter(link[0])) {
        const scheme = link.substring(0, colon);
        if (/^[A-Za-z0-9+.-]+$/.test(scheme)) {
          if (kWebSchemes.includes(lowerAscii(scheme))) {
            target.kind = 'external';
            target.url = link;
            return target;
          }
          if (lowerAscii(scheme) !== 'file') return target;
          link = link.substring(colon + 1);
          if (link.startsWith('//')) {
            const hostEnd = link.indexOf('/', 2);
            link = hostEnd < 0 ? '' : link.substring(hostEnd);
          }
          if (link.length >= 3 && link[0] === '/' && hasDrive(link.substring(1))) {
            link = link.substring(1);
          }
        }
      }
      const hash = link.indexOf('#');
      if (hash >= 0) {
        target.fragment = link.substring(hash + 1);
        link = link.substring(0, hash);
      }
      const query = link.indexOf('?');
      if (query >= 0) link = link.substring(0, query);
      const path = percentDecode(link);
      target.path = path === '' ? fromPath : joinLinkPath(fromPath, path);

      let entry = this.find(target.path);
      if (entry < 0 && path !== '') {
        const outside = outsideLinkName(fromPath, path);
        if (outside !== null && (entry = this.find(outside)) >= 0) target.path = outside;
      }
      if (entry < 0 && path !== '') {
        for (const name of fullPathNames(target.path)) {
          if ((entry = this.findExact(name)) >= 0) {
            target.path = name;
            break;
          }
        }
      }
      target.entry = entry;
      if (entry < 0) {
        target.kind = 'missing';
      } else {
        target.kind = kindOfName(target.path).page === 'sound' ? 'sound' : 'page';
      }
      return target;
    }
  }

  // The name of a page in the contents when it has no title, as the viewer
  // names it: a text page by its first whole line of its head that holds a
  // letter or digit, else any page by its file name without extension,
  // underscores and runs of blanks or dashes made single spaces. text is the
  // head of a text page, decoded; name the page's file name, decoded.
  function contentsName(name, isText, text) {
    const kMaxName = 60;
    const oneSpaced = (line, underscores) =>
      line.split(underscores ? /[ \t\r\f\v_]+/ : /[ \t\r\f\v]+/).filter((part) => part !== '').join(' ');
    const shortened = (line) => {
      if (line.length <= kMaxName) return line;
      let cut = kMaxName;
      const space = line.lastIndexOf(' ', cut);
      if (space > kMaxName / 2) cut = space;
      return line.substring(0, cut) + '\u2026';
    };
    if (isText && text) {
      const lines = text.replace(/^\ufeff/, '').split('\n');
      for (let i = 0; i < lines.length; ++i) {
        if (i === lines.length - 1 && i > 0) break; // cut by the head's end
        if (/[0-9A-Za-z\u0080-\uffff]/.test(lines[i])) return shortened(oneSpaced(lines[i], false));
      }
    }
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.substring(0, dot) : name;
    const cleaned = oneSpaced(stem.replace(/--+/g, ' '), true);
    return cleaned === '' ? name : shortened(cleaned);
  }

  // The book's key for its kept place: a hash of the archive's size and of
  // its first and last 64 KiB, as 16 hexadecimal digits.
  function bookKey(bytes) {
    let a = 0x811c9dc5;
    let b = 0x01000193 ^ bytes.length;
    const mix = (byte) => {
      a = Math.imul(a ^ byte, 0x01000193) >>> 0;
      b = Math.imul(b ^ byte, 0x5bd1e995) >>> 0;
    };
    String(bytes.length).split('').forEach((c) => mix(c.charCodeAt(0)));
    const head = Math.min(bytes.length, 65536);
    for (let i = 0; i < head; ++i) mix(bytes[i]);
    for (let i = Math.max(head, bytes.length - 65536); i < bytes.length; ++i) mix(bytes[i]);
    return a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0');
  }

  return {
    kChunkSize,
    FormatError,
    BookNames,
    bookKey,
    byteString,
    bytesOf,
    contentsName,
    decodeText,
    displayName,
    fileNamePart,
    isBeginMarker,
    joinLinkPath,
    kindOfName,
    looksLikeText,
    lowerAscii,
    nonBlankLines,
    parseArchive,
    percentDecode,
    readEntry,
    sequenceBounds,
    soundKindOf,
    utf8ByteString,
  };
})();

if (typeof module === 'object' && module.exports) module.exports = QbNames;
