// The web book's reader: opens the archive embedded in this file and shows
// its pages as the viewer does. Every page is drawn in a sandboxed frame
// that may run no script; the reader rewrites the page's references to the
// book's own files (blob: URLs made from the archive) before the frame sees
// it, and follows the page's links itself.
'use strict';

(() => {
  const N = QbNames;
  const $ = (id) => document.getElementById(id);
  const kZoomSteps = [50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 300];
  const kMaxPageBytes = 4 * 1024 * 1024;
  const kMaxMediaBytes = 64 * 1024 * 1024;
  const kMaxImportDepth = 16;

  const ui = {
    frame: $('qb-frame'),
    status: $('qb-status'),
    pageNumber: $('qb-pageno'),
    contents: $('qb-contents'),
    contentsList: $('qb-toc'),
    findBar: $('qb-findbar'),
    findInput: $('qb-find'),
    findStatus: $('qb-find-status'),
    keys: $('qb-keys'),
    audio: $('qb-audio'),
    theme: $('qb-theme'),
    buttons: {
      back: $('qb-back'),
      forward: $('qb-forward'),
      home: $('qb-home'),
      previous: $('qb-previous'),
      next: $('qb-next'),
    },
  };

  const state = {
    bytes: null,
    archive: null,
    names: null,
    pages: [], // {path, entry}
    pageIndex: new Map(), // lower-cased path -> position
    history: [],
    at: 0,
    shown: null, // the location drawn in the frame
    showing: 0, // counts page loads, so that a late one gives way
    zoom: 100,
    theme: 'light',
    pictureFit: true,
    key: '',
    blobs: new Map(), // entry -> Promise of a blob: URL
    sheets: new Map(), // lower-cased path -> Promise of a blob: URL
    texts: new Map(), // position -> searchable text, flattened as find compares it
    titles: new Map(), // position -> title
    find: {query: '', page: null, hit: -1, count: 0},
    contentsFilled: false,
  };

  function setStatus(text) {
    ui.status.textContent = text;
  }

  // ---- reading entries

  function entryLimit(path) {
    const page = N.kindOfName(path).page;
    return page === 'picture' || page === 'sound' ? kMaxMediaBytes : kMaxPageBytes;
  }

  function readEntry(entry, limit) {
    return N.readEntry(state.bytes, state.archive.entries[entry], limit);
  }

  function blobOf(entry, type) {
    if (!state.blobs.has(entry)) {
      state.blobs.set(entry, readEntry(entry, kMaxMediaBytes).then((bytes) =>
        bytes === null ? 'data:,' : URL.createObjectURL(new Blob([bytes], {type}))));
    }
    return state.blobs.get(entry);
  }

  // ---- rewriting a page's references

  function hrefBytes(value) {
    return N.utf8ByteString(value);
  }

  // The blob: URL for a file a page or sheet uses, or nothing.
  async function fileUrl(fromPath, value, asSheet, depth) {
    const target = state.names.resolve(fromPath, hrefBytes(value));
    if (target.kind !== 'page' && target.kind !== 'sound') return null;
    const kind = N.kindOfName(target.path);
    if (asSheet || kind.type === 'text/css') return sheetUrl(target.path, target.entry, depth);
    return blobOf(target.entry, kind.type);
  }

  function sheetUrl(path, entry, depth) {
    const key = N.lowerAscii(path);
    if (depth > kMaxImportDepth) return Promise.resolve(null);
    if (!state.sheets.has(key)) {
      state.sheets.set(key, (async () => {
        const bytes = await readEntry(entry, kMaxPageBytes);
        if (bytes === null) return null;
        const css = await rewriteCss(N.decodeText(bytes, false), path, depth + 1);
        return URL.createObjectURL(new Blob([css], {type: 'text/css'}));
      })());
    }
    return state.sheets.get(key);
  }

  const kCssReference = new RegExp(
      '(/\\*[\\s\\S]*?\\*/)' + // a comment, kept
      '|(@import\\s+)(?:url\\(\\s*)?(?:"((?:[^"\\\\]|\\\\.)*)"|\'((?:[^\'\\\\]|\\\\.)*)\'|([^\\s\'")]+))(?:\\s*\\))?' +
      '|url\\(\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|\'((?:[^\'\\\\]|\\\\.)*)\'|([^\'")\\s]*))\\s*\\)',
      'gi');

  // Every url() and @import of a sheet pointed at the book's own files;
  // references that the book does not hold point at nothing, so that no
  // request leaves the file.
  async function rewriteCss(css, fromPath, depth) {
    const parts = [];
    const waits = [];
    let last = 0;
    for (const match of css.matchAll(kCssReference)) {
      parts.push(css.substring(last, match.index));
      last = match.index + match[0].length;
      if (match[1] !== undefined) {
        parts.push(match[1]);
        continue;
      }
      const slot = parts.length;
      parts.push('');
      if (match[2] !== undefined) {
        const value = unescapeCss(match[3] ?? match[4] ?? match[5] ?? '');
        waits.push(fileUrl(fromPath, value, true, depth).then((url) => {
          parts[slot] = '@import url("' + (url || 'data:text/css,') + '")';
        }));
      } else {
        const value = unescapeCss(match[6] ?? match[7] ?? match[8] ?? '');
        waits.push((value.startsWith('data:') ? Promise.resolve(null) :
          fileUrl(fromPath, value, false, depth)).then((url) => {
          parts[slot] = value.startsWith('data:') ? match[0] : 'url("' + (url || 'data:,') + '")';
        }));
      }
    }
    parts.push(css.substring(last));
    await Promise.all(waits);
    return parts.join('');
  }

  function unescapeCss(value) {
    return value.replace(/\\([0-9a-fA-F]{1,6}\s?|[\s\S])/g, (all, c) =>
      /^[0-9a-fA-F]/.test(c) ? String.fromCodePoint(parseInt(c, 16)) : c);
  }

  // A template goes too: one that declares a shadow tree would be drawn in
  // the frame with none of its references rewritten.
  const kDropped = 'script, base, object, embed, applet, iframe, frame, frameset, portal, template, ' +
                   'meta[http-equiv], link:not([rel~="stylesheet" i])';
  const kSources = [
    ['img, input, audio, video, source, track', 'src'],
    ['video', 'poster'],
    ['body, table, tr, td, th', 'background'],
    ['image, use, feImage', 'href'],
    ['image, use, feImage', 'xlink:href'],
  ];

  // Whether the page brings no styles of its own, so that the reader's
  // colours may dress it.
  function unstyled(doc) {
    return !doc.querySelector('style, link[rel~="stylesheet" i], [style], body[bgcolor], ' +
                              'body[text], body[background]');
  }

  // The page made safe to draw: its references point at the book's files,
  // its links are the reader's to follow, nothing in it can run.
  async function composeHtml(path, html) {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const plain = unstyled(doc);
    doc.querySelectorAll(kDropped).forEach((element) => element.remove());
    const waits = [];
    for (const element of doc.querySelectorAll('*')) {
      for (const attribute of Array.from(element.attributes)) {
        if (/^on/i.test(attribute.name) || attribute.name === 'srcset' ||
            attribute.name === 'formaction' || attribute.name === 'action' || attribute.name === 'ping') {
          element.removeAttribute(attribute.name);
        }
      }
      if (element.hasAttribute('style')) {
        const value = element.getAttribute('style');
        waits.push(rewriteCss(value, path, 0).then((css) => element.setAttribute('style', css)));
      }
    }
    for (const [selector, attribute] of kSources) {
      for (const element of doc.querySelectorAll(selector)) {
        const value = element.getAttribute(attribute);
        if (value === null) continue;
        element.setAttribute(attribute, 'data:,');
        if (value.startsWith('data:')) {
          element.setAttribute(attribute, value);
          continue;
        }
        waits.push(fileUrl(path, value, false, 0).then((url) => {
          if (url) element.setAttribute(attribute, url);
        }));
      }
    }
    for (const style of doc.querySelectorAll('style')) {
      waits.push(rewriteCss(style.textContent, path, 0).then((css) => { style.textContent = css; }));
    }
    for (const link of doc.querySelectorAll('link')) {
      const value = link.getAttribute('href') || '';
      link.setAttribute('href', 'data:text/css,');
      waits.push(fileUrl(path, value, true, 0).then((url) => {
        if (url) link.setAttribute('href', url);
      }));
    }
    for (const anchor of doc.querySelectorAll('a[href], area[href], a[*|href]')) {
      const value = anchor.getAttribute('href') ?? anchor.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      if (value === null) continue;
      const target = state.names.resolve(path, hrefBytes(value));
      anchor.setAttribute('data-qb-href', value);
      anchor.removeAttribute('target');
      if (target.kind === 'external') {
        anchor.setAttribute('href', target.url);
        anchor.setAttribute('target', '_blank');
        anchor.setAttribute('rel', 'noopener noreferrer');
      } else {
        anchor.setAttribute('href', target.fragment !== '' ? '#' + target.fragment : '#');
        anchor.removeAttributeNS('http://www.w3.org/1999/xlink', 'href');
      }
    }
    await Promise.all(waits);
    return {html: '<!DOCTYPE html>' + doc.documentElement.outerHTML, plain};
  }

  function escapeHtml(text) {
    return text.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
  }

  function messagePage(heading, body) {
    return '<!DOCTYPE html><html><head><style>body { margin: 1.5em; font-family: sans-serif; }' +
           '</style></head><body><h2>' + heading + '</h2>' + body + '</body></html>';
  }

  // The page to draw for a location: {html, plain, kind}.
  async function composePage(location) {
    const name = escapeHtml(N.displayName(N.fileNamePart(location.path)));
    const entry = state.names.find(location.path);
    if (entry < 0) {
      const from = location.position !== null ? state.pages[location.position].path : '';
      return {kind: 'message', plain: true, html: messagePage('Not in this book',
          '<p>The link leads to <b>' + escapeHtml(N.displayName(linkAsWritten(from, location.path))) +
          '</b>, which is not in this book.</p><p>Use <i>Back</i> to return.</p>')};
    }
    let kind = N.kindOfName(location.path);
    const limit = entryLimit(location.path);
    let bytes;
    try {
      bytes = await readEntry(entry, limit);
    } catch (e) {
      return {kind: 'message', plain: true, html: messagePage('This page cannot be shown',
          '<p>The page <b>' + name + '</b> is damaged in the web book: ' + escapeHtml(e.message) +
          '.</p><p>The rest of the book can still be read.</p>')};
    }
    if (bytes === null) {
      return {kind: 'message', plain: true, html: messagePage('This page is too large to be shown',
          '<p>The page <b>' + name + '</b> holds more than ' + (limit >> 20) +
          ' MiB, more than this reader reads of a file of its kind.</p>' +
          '<p>The rest of the book can still be read.</p>')};
    }
    let page = kind.page;
    if (page === 'other' && N.looksLikeText(bytes)) page = 'text';
    switch (page) {
      case 'html': {
        const composed = await composeHtml(location.path, N.decodeText(bytes, false));
        return {kind: 'html', plain: composed.plain, html: composed.html};
      }
      case 'text':
        return {kind: 'text', plain: true, html: '<!DOCTYPE html><html><body style="margin: 8px">' +
            '<pre class="qb-text">' + escapeHtml(N.decodeText(bytes, false)) + '</pre></body></html>'};
      case 'picture': {
        const url = await blobOf(entry, kind.type);
        return {kind: 'picture', plain: true, html: '<!DOCTYPE html><html><body style="margin: 8px; ' +
            'text-align: center; font-family: sans-serif"><p><img class="qb-picture" src="' + url +
            '" alt="' + name + '"></p><p>' + name + '</p></body></html>'};
      }
      case 'sound': {
        const sound = N.soundKindOf(bytes);
        if (sound === 'wav' || sound === 'mp3') {
          const url = await blobOf(entry, kind.type);
          return {kind: 'sound', plain: true, html: messagePage('\u266B ' + name,
              '<p>A sound of this book.</p><p><audio controls src="' + url +
              '" aria-label="' + name + '"></audio></p>')};
        }
        if (sound === 'midi') {
          return {kind: 'sound', plain: true, html: messagePage('\u266B ' + name,
              '<p>A MIDI sound of this book. Browsers cannot play MIDI sounds; ' +
              'the ebook\'s own viewer plays it.</p>')};
        }
        break;
      }
      default:
        break;
    }
    return {kind: 'message', plain: true, html: messagePage(name, '<p>This file of ' + bytes.length +
        ' bytes cannot be shown.</p>')};
  }

  // A link from the page at fromPath to target, as it would be written.
  function linkAsWritten(fromPath, target) {
    const parts = (path) => path.split(/[/\\]/).filter((part) => part !== '');
    const from = parts(fromPath);
    const to = parts(target);
    if (to.length === 0) return '';
    from.pop();
    let shared = 0;
    while (shared < from.length && shared + 1 < to.length &&
           N.lowerAscii(from[shared]) === N.lowerAscii(to[shared])) {
      ++shared;
    }
    if (shared === 0) {
      const onDisk = target[0] === '/' || target[0] === '\\' || target[1] === ':';
      return onDisk ? to[to.length - 1] : target;
    }
    return '../'.repeat(from.length - shared) + to.slice(shared).join('/');
  }

  // ---- the frame

  const kFrameStyle =
      'mark.qb-hit { background: #ffe14d; color: inherit; }' +
      'mark.qb-hit.qb-current { background: #ff9632; outline: 2px solid #c25e00; }' +
      'pre.qb-text { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; white-space: pre-wrap; }' +
      'img.qb-picture.qb-fit { max-width: 100%; max-height: calc(100vh - 5em); }';
  const kReadableColumn = 'body { max-width: 70ch; margin-left: auto; margin-right: auto; ' +
                          'padding-left: 1.5em; padding-right: 1.5em; }';
  const kThemes = {
    light: '',
    sepia: 'html { background: #f4ecd8; color: #5b4636; } a { color: #8a3b12; }',
    dark: 'html { background: #1e1e1e; color: #dcdcdc; } a { color: #8ab4f8; } a:visited { color: #c58af9; }',
  };

  function frameDocument() {
    try {
      return ui.frame.contentDocument;
    } catch (e) {
      return null;
    }
  }

  function styleFrame() {
    const doc = frameDocument();
    if (!doc || !doc.documentElement) return;
    let style = doc.getElementById('qb-reader-style');
    if (!style) {
      style = doc.createElement('style');
      style.id = 'qb-reader-style';
      (doc.head || doc.documentElement).appendChild(style);
    }
    const plain = state.shown && state.shown.plain;
    // HTML pages without styles of their own are set in a readable column.
    const column = plain && state.shown.kind === 'html' ? kReadableColumn : '';
    style.textContent = kFrameStyle + column + (plain ? kThemes[state.theme] : '');
    doc.documentElement.style.zoom = String(state.zoom / 100);
    doc.querySelectorAll('img.qb-picture').forEach((img) => img.classList.toggle('qb-fit', state.pictureFit));
  }

  function draw(html) {
    return new Promise((resolve) => {
      ui.frame.onload = () => resolve();
      ui.frame.srcdoc = html;
    });
  }

  function scrollToFragment(fragment) {
    const doc = frameDocument();
    if (!doc) return;
    if (fragment === '') {
      doc.defaultView.scrollTo(0, 0);
      return;
    }
    const name = N.decodeText(N.bytesOf(N.percentDecode(fragment)), false);
    const target = doc.getElementById(name) || doc.getElementsByName(name)[0];
    if (target) target.scrollIntoView();
  }

  async function showCurrent() {
    const location = state.history[state.at];
    const ticket = ++state.showing;
    const samePage = state.shown && location.path === state.shown.path && ui.frame.srcdoc !== '';
    if (samePage) {
      scrollToFragment(location.fragment);
    } else {
      const page = await composePage(location);
      if (ticket !== state.showing) return;
      await draw(page.html);
      if (ticket !== state.showing) return;
      state.shown = {path: location.path, kind: page.kind, plain: page.plain};
      state.find.page = null;
      const doc = frameDocument();
      ui.frame.title = 'Page: ' + ((doc && doc.title) || N.displayName(N.fileNamePart(location.path)));
      if (doc) {
        doc.addEventListener('click', onPageClick);
        doc.addEventListener('keydown', onKey);
      }
      styleFrame();
      scrollToFragment(location.fragment);
    }
    updateControls();
    keepPlace();
    document.documentElement.setAttribute('data-qb-shown', location.path);
    if (!window.qbFirstPageDrawn) {
      requestAnimationFrame(() => { window.qbFirstPageDrawn = performance.now(); });
    }
  }

  // ---- moving through the book

  function locationOf(position) {
    return {path: state.pages[position].path, fragment: '', position};
  }

  function same(a, b) {
    return a.path === b.path && a.fragment === b.fragment && a.position === b.position;
  }

  function hashOf(location) {
    const encode = (text) => text.replace(/[^A-Za-z0-9._~\/-]/g, (c) =>
      '%' + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0'));
    return '#page=' + encode(location.path) + (location.fragment ? '&at=' + encode(location.fragment) : '');
  }

  function locationOfHash(hash) {
    const match = /^#page=([^&]*)(?:&at=(.*))?$/.exec(hash);
    if (!match) return null;
    const path = N.percentDecode(match[1]);
    const position = state.pageIndex.get(N.lowerAscii(path));
    return {path, fragment: N.percentDecode(match[2] || ''), position: position ?? null};
  }

  function record(replace) {
    const location = state.history[state.at];
    const data = {qbAt: state.at, location};
    try {
      if (replace) {
        history.replaceState(data, '', hashOf(location));
      } else {
        history.pushState(data, '', hashOf(location));
      }
    } catch (e) {
      // A browser that keeps no history for this file: the reader's own serves.
    }
  }

  function visit(location) {
    if (same(location, state.history[state.at])) return false;
    state.history.length = state.at + 1;
    state.history.push(location);
    ++state.at;
    record(false);
    showCurrent();
    return true;
  }

  function current() {
    return state.history[state.at];
  }

  function inSequence(location) {
    return location.position !== null &&
        N.lowerAscii(location.path) === N.lowerAscii(state.pages[location.position].path);
  }

  const can = {
    back: () => state.at > 0,
    forward: () => state.at + 1 < state.history.length,
    next: () => current().position !== null ? current().position + 1 < state.pages.length
                                            : state.pages.length > 0,
    previous: () => current().position !== null && (current().position > 0 || !inSequence(current())),
  };

  function goToPage(position) {
    if (position < 0 || position >= state.pages.length) return false;
    return visit(locationOf(position));
  }

  const go = {
    back: () => { if (can.back()) history.back(); },
    forward: () => { if (can.forward()) history.forward(); },
    home: () => goToPage(0),
    next: () => can.next() && goToPage(current().position !== null ? current().position + 1 : 0),
    previous: () => can.previous() &&
        goToPage(inSequence(current()) ? current().position - 1 : current().position),
  };

  window.addEventListener('popstate', (event) => {
    const data = event.state;
    let location = data && data.location;
    if (!location) location = locationOfHash(window.location.hash);
    if (!location) return;
    if (data && typeof data.qbAt === 'number') {
      state.at = data.qbAt;
      state.history[state.at] = location;
      if (state.history.length <= state.at) state.history.length = state.at + 1;
    } else {
      state.history.length = state.at + 1;
      state.history.push(location);
      ++state.at;
      record(true);
    }
    showCurrent();
  });

  function followLink(href) {
    const from = current();
    const target = state.names.resolve(from.path, hrefBytes(href));
    switch (target.kind) {
      case 'page':
      case 'missing': {
        const position = target.kind === 'page' ? state.pageIndex.get(N.lowerAscii(target.path)) : undefined;
        visit({path: target.path, fragment: target.fragment,
               position: position !== undefined ? position : from.position});
        break;
      }
      case 'sound':
        playSound(target);
        break;
      case 'external':
        openOutside(target.url);
        break;
      default:
        break; // javascript:, data: and the like do nothing
    }
  }

  async function playSound(target) {
    const name = N.displayName(N.fileNamePart(target.path));
    let bytes;
    try {
      bytes = await readEntry(target.entry, kMaxMediaBytes);
    } catch (e) {
      setStatus('The sound ' + name + ' is damaged: ' + e.message);
      return;
    }
    if (bytes === null) {
      setStatus('The sound ' + name + ' is too large to be played');
      return;
    }
    const sound = N.soundKindOf(bytes);
    if (sound === 'midi') {
      setStatus('The sound ' + name + ' is a MIDI sound, which browsers cannot play');
    } else if (sound === null) {
      setStatus('The file ' + name + ' is not a sound that can be played');
    } else {
      ui.audio.hidden = false;
      ui.audio.src = await blobOf(target.entry, N.kindOfName(target.path).type);
      ui.audio.setAttribute('aria-label', name);
      ui.audio.play().catch(() => {});
      setStatus('Playing ' + name);
    }
  }

  function openOutside(url) {
    const scheme = url.substring(0, url.indexOf(':')).toLowerCase();
    const link = document.createElement('a');
    link.href = url;
    link.rel = 'noopener noreferrer';
    if (scheme !== 'mailto') link.target = '_blank';
    link.click();
    setStatus('Opened ' + url + (scheme === 'mailto' ? '' : ' in a new tab'));
  }

  function onPageClick(event) {
    if (event.button !== 0) return;
    const anchor = event.target.closest && event.target.closest('[data-qb-href]');
    if (!anchor) return;
    event.preventDefault();
    followLink(anchor.getAttribute('data-qb-href'));
  }

  function updateControls() {
    for (const [name, button] of Object.entries(ui.buttons)) {
      button.disabled = !(name === 'home' ? state.pages.length > 0 : can[name]());
    }
    const position = current().position;
    const count = state.pages.length;
    ui.pageNumber.textContent = position !== null && inSequence(current())
      ? 'Page ' + (position + 1) + ' of ' + count : count + ' pages';
    if (state.contentsFilled) {
      Array.from(ui.contentsList.children).forEach((item, i) => {
        const link = item.firstChild;
        if (i === position) link.setAttribute('aria-current', 'page');
        else link.removeAttribute('aria-current');
      });
    }
  }

  // ---- the kept place

  function keepPlace() {
    if (!state.key) return;
    try {
      localStorage.setItem(state.key, JSON.stringify({
        page: current().position, zoom: state.zoom, theme: state.theme}));
    } catch (e) {
      // A browser that keeps nothing for files: the place is not kept.
    }
  }

  function keptPlace() {
    try {
      return JSON.parse(localStorage.getItem(state.key) || 'null');
    } catch (e) {
      return null;
    }
  }

  // ---- contents

  async function pageTitle(position) {
    if (state.titles.has(position)) return state.titles.get(position);
    const page = state.pages[position];
    const kind = N.kindOfName(page.path).page;
    let title = '';
    let head = '';
    if (kind === 'html' || kind === 'text' || kind === 'other') {
      try {
        const entry = state.archive.entries[page.entry];
        if (entry.records.length > 0) {
          const bytes = await N.readEntry(state.bytes, {records: entry.records.slice(0, 1)});
          if (kind === 'html' || N.looksLikeText(bytes)) head = N.decodeText(bytes, true);
        }
      } catch (e) {
        head = '';
      }
    }
    const match = kind === 'html' && /<title[^>]*>([\s\S]*?)<\/title/i.exec(head);
    if (match) title = new DOMParser().parseFromString('<title>' + match[1] + '</title>', 'text/html').title;
    if (title === '') title = N.contentsName(N.displayName(N.fileNamePart(page.path)), kind !== 'html', head);
    state.titles.set(position, title);
    return title;
  }

  function fillContents() {
    if (state.contentsFilled) return;
    state.contentsFilled = true;
    state.pages.forEach((page, position) => {
      const item = document.createElement('li');
      const link = document.createElement('a');
      link.href = hashOf(locationOf(position));
      link.textContent = N.displayName(N.fileNamePart(page.path));
      link.addEventListener('click', (event) => {
        event.preventDefault();
        goToPage(position);
        // Where the contents lie over the page, the page chosen comes forward.
        if (window.matchMedia('(max-width: 40em)').matches) toggleContents();
      });
      item.appendChild(link);
      ui.contentsList.appendChild(item);
    });
    updateControls();
    nameContents();
  }

  // The pages' titles, a few pages at a time, so that a book of thousands of
  // pages does not read all their heads at once.
  async function nameContents() {
    const links = ui.contentsList.querySelectorAll('a');
    for (let first = 0; first < links.length; first += 16) {
      const batch = Array.from(links).slice(first, first + 16);
      await Promise.all(batch.map((link, i) =>
        pageTitle(first + i).then((title) => { link.textContent = title; })));
    }
  }

  function toggleContents() {
    const show = ui.contents.hidden;
    if (show) fillContents();
    ui.contents.hidden = !show;
    $('qb-contents-button').setAttribute('aria-expanded', String(show));
    if (show) {
      const active = ui.contentsList.querySelector('[aria-current]') || ui.contentsList.querySelector('a');
      if (active) active.focus();
    }
  }

  // ---- find

  // Lower-cased in A to Z, every run of white space (ASCII blanks and the
  // no-break space) one blank; map[i] is where the i-th character of flat
  // came from in text, when where is asked for.
  function flatten(text, where) {
    const lower = (run) => run.toLowerCase();
    if (!where) return {flat: text.replace(/[A-Z]+/g, lower).replace(/[ \t\n\r\f\v\u00a0]+/g, ' '), map: null};
    let flat = '';
    const map = [];
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      const space = /[ \t\n\r\f\v\u00a0]/.test(c);
      if (space && flat.endsWith(' ')) continue;
      flat += space ? ' ' : (c >= 'A' && c <= 'Z' ? c.toLowerCase() : c);
      map.push(i);
    }
    return {flat, map};
  }

  function needleOf(query) {
    return flatten(query, false).flat.trim();
  }

  // The page's text as find compares it (see flatten).
  async function pageText(position) {
    if (state.texts.has(position)) return state.texts.get(position);
    const page = state.pages[position];
    const kind = N.kindOfName(page.path).page;
    let text = '';
    if (kind !== 'picture' && kind !== 'sound') {
      try {
        const bytes = await readEntry(page.entry, kMaxPageBytes);
        if (bytes !== null) {
          if (kind === 'html') {
            const doc = new DOMParser().parseFromString(N.decodeText(bytes, false), 'text/html');
            doc.querySelectorAll('script, style, template').forEach((element) => element.remove());
            text = (doc.body || doc.documentElement).textContent;
          } else if (kind === 'text' || N.looksLikeText(bytes)) {
            text = N.decodeText(bytes, false);
          }
        }
      } catch (e) {
        text = '';
      }
    }
    const flat = flatten(text, false).flat;
    state.texts.set(position, flat);
    return flat;
  }

  async function findPage(query, start) {
    const needle = needleOf(query);
    if (needle === '' || state.pages.length === 0) return null;
    for (let k = 0; k < state.pages.length; ++k) {
      const position = (start + k) % state.pages.length;
      if ((await pageText(position)).includes(needle)) return position;
    }
    return null;
  }

  function clearHits(doc) {
    doc.querySelectorAll('mark.qb-hit').forEach((mark) => {
      mark.replaceWith(...mark.childNodes);
    });
    doc.body && doc.body.normalize();
  }

  // Marks every place on the page shown where the query stands.
  function markHits(query) {
    const doc = frameDocument();
    if (!doc || !doc.body) return 0;
    clearHits(doc);
    const needle = needleOf(query);
    if (needle === '') return 0;
    const nodes = [];
    let text = '';
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT, {
      acceptNode: (node) => node.parentElement.closest('script, style, title, textarea')
        ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT,
    });
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      nodes.push({node, start: text.length});
      text += node.data;
    }
    const {flat, map} = flatten(text, true);
    const hits = [];
    for (let at = flat.indexOf(needle); at >= 0; at = flat.indexOf(needle, at + needle.length)) {
      hits.push([map[at], map[at + needle.length - 1] + 1]);
    }
    // Wrapped from the last to the first, so that earlier offsets stay put.
    for (let h = hits.length - 1; h >= 0; --h) {
      const [begin, end] = hits[h];
      for (let n = nodes.length - 1; n >= 0; --n) {
        const {node, start} = nodes[n];
        const from = Math.max(begin, start) - start;
        const to = Math.min(end, start + node.data.length) - start;
        if (from >= to) continue;
        const range = doc.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        const mark = doc.createElement('mark');
        mark.className = 'qb-hit';
        mark.setAttribute('data-qb-hit', String(h));
        range.surroundContents(mark);
      }
    }
    return hits.length;
  }

  function selectHit(index) {
    const doc = frameDocument();
    doc.querySelectorAll('mark.qb-current').forEach((mark) => mark.classList.remove('qb-current'));
    const marks = doc.querySelectorAll('mark[data-qb-hit="' + index + '"]');
    marks.forEach((mark) => mark.classList.add('qb-current'));
    if (marks.length > 0) marks[0].scrollIntoView({block: 'center'});
  }

  function reportFind(text, found) {
    ui.findStatus.textContent = text;
    return found;
  }

  async function findNext(text) {
    openFindBar();
    const find = state.find;
    if (text.trim() === '') return reportFind('', false);
    if (text !== find.query || find.page !== state.shown) {
      find.query = text;
      find.page = state.shown;
      find.count = markHits(text);
      find.hit = -1;
    }
    if (find.hit + 1 < find.count) {
      selectHit(++find.hit);
      return reportFind('hit ' + (find.hit + 1) + ' of ' + find.count, true);
    }
    const position = current().position;
    const start = position === null ? 0 : (inSequence(current()) ? position + 1 : position);
    const found = await findPage(text, start);
    if (found === null) return reportFind('Not found in this book', false);
    if (goToPage(found) || !state.shown || state.shown.path !== state.pages[found].path) {
      await waitShown(state.pages[found].path);
    }
    find.page = state.shown;
    find.count = markHits(text);
    find.hit = -1;
    if (find.count > 0) {
      selectHit(++find.hit);
      return reportFind('hit 1 of ' + find.count, true);
    }
    return reportFind('Found on this page', true);
  }

  function waitShown(path) {
    return new Promise((resolve) => {
      const check = () => {
        if (state.shown && state.shown.path === path &&
            document.documentElement.getAttribute('data-qb-shown') === path) {
          resolve();
        } else {
          setTimeout(check, 10);
        }
      };
      check();
    });
  }

  function openFindBar() {
    ui.findBar.hidden = false;
  }

  function showFindBar() {
    openFindBar();
    ui.findInput.focus();
    ui.findInput.select();
  }

  function hideFindBar() {
    if (ui.findBar.hidden) return;
    ui.findBar.hidden = true;
    state.find.query = '';
    state.find.hit = -1;
    const doc = frameDocument();
    if (doc) clearHits(doc);
    ui.frame.focus();
  }

  // ---- zoom, colours, pictures

  function setZoom(percent) {
    state.zoom = percent;
    styleFrame();
    setStatus('Zoom ' + percent + ' %');
    keepPlace();
  }

  function setTheme(theme) {
    state.theme = kThemes[theme] !== undefined ? theme : 'light';
    ui.theme.value = state.theme;
    document.documentElement.setAttribute('data-qb-theme', state.theme);
    styleFrame();
    keepPlace();
  }

  function togglePictureSize() {
    state.pictureFit = !state.pictureFit;
    styleFrame();
    setStatus(state.pictureFit ? 'Large pictures fit the window' : 'Pictures at their own size');
  }

  // ---- keys

  function scrollPage(event, forward) {
    const doc = frameDocument();
    if (!doc) return false;
    const win = doc.defaultView;
    const root = doc.scrollingElement || doc.documentElement;
    const atEnd = win.scrollY + win.innerHeight >= root.scrollHeight - 2;
    const atStart = win.scrollY <= 0;
    if (forward && atEnd && can.next()) {
      go.next();
      return true;
    }
    if (!forward && atStart && can.previous()) {
      go.previous();
      return true;
    }
    if (event.currentTarget === document) {
      win.scrollBy(0, (forward ? 1 : -1) * win.innerHeight * 0.9);
      return true;
    }
    return false;
  }

  function onKey(event) {
    const ctrl = event.ctrlKey || event.metaKey;
    const inField = event.target instanceof Element && event.target.closest('input, select, textarea, button, a, audio');
    let done = true;
    if (event.altKey && event.key === 'ArrowLeft') go.back();
    else if (event.altKey && event.key === 'ArrowRight') go.forward();
    else if (event.altKey && event.key === 'Home') go.home();
    else if (ctrl && event.key === 'PageUp') go.previous();
    else if (ctrl && event.key === 'PageDown') go.next();
    else if (ctrl && (event.key === 't' || event.key === 'T')) toggleContents();
    else if (ctrl && (event.key === 'f' || event.key === 'F')) showFindBar();
    else if (event.key === 'F3') findNext(ui.findInput.value);
    else if (event.key === 'Escape' && !ui.keys.open && !ui.findBar.hidden) hideFindBar();
    else if (ctrl && (event.key === '+' || event.key === '=')) setZoom(kZoomSteps.find((s) => s > state.zoom) || 300);
    else if (ctrl && event.key === '-') setZoom([...kZoomSteps].reverse().find((s) => s < state.zoom) || 50);
    else if (ctrl && event.key === '0') setZoom(100);
    else if (ctrl && event.key === '1') togglePictureSize();
    else if (event.key === 'F1') showKeys();
    else if (event.key === 'Enter' && !inField && state.shown && state.shown.kind === 'sound') playPageSound();
    else if (!ctrl && !event.altKey && !inField && (event.key === 'PageDown' || event.key === ' ')) done = scrollPage(event, true);
    else if (!ctrl && !event.altKey && !inField && event.key === 'PageUp') done = scrollPage(event, false);
    else done = false;
    if (done) event.preventDefault();
  }

  function playPageSound() {
    const doc = frameDocument();
    const audio = doc && doc.querySelector('audio');
    if (audio) audio.play().catch(() => setStatus('The browser did not start the sound'));
  }

  function showKeys() {
    if (typeof ui.keys.showModal === 'function') ui.keys.showModal();
    else ui.keys.setAttribute('open', '');
  }

  // ---- start

  function decodeBase64(text) {
    text = text.trim();
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function fail(heading, text) {
    ui.frame.srcdoc = messagePage(escapeHtml(heading), '<p>' + escapeHtml(text) + '</p>');
    ui.pageNumber.textContent = '';
    Object.values(ui.buttons).forEach((button) => { button.disabled = true; });
    document.documentElement.setAttribute('data-qb-shown', '');
  }

  function wire() {
    const click = (id, action) => $(id).addEventListener('click', action);
    click('qb-back', go.back);
    click('qb-forward', go.forward);
    click('qb-home', go.home);
    click('qb-previous', go.previous);
    click('qb-next', go.next);
    click('qb-contents-button', toggleContents);
    click('qb-find-button', showFindBar);
    click('qb-find-next', () => findNext(ui.findInput.value));
    click('qb-find-close', hideFindBar);
    click('qb-zoom-in', () => setZoom(kZoomSteps.find((s) => s > state.zoom) || 300));
    click('qb-zoom-out', () => setZoom([...kZoomSteps].reverse().find((s) => s < state.zoom) || 50));
    click('qb-keys-button', showKeys);
    click('qb-keys-close', () => ui.keys.close());
    ui.findInput.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        findNext(ui.findInput.value);
      }
    });
    ui.theme.addEventListener('change', () => setTheme(ui.theme.value));
    document.addEventListener('keydown', onKey);
  }

  async function open() {
    wire();
    const text = $('qb-book').textContent;
    if (text.trim() === '' || text.trim() === '@QB_' + 'BOOK@') {
      fail('No book is in this file', 'This is the web book\'s template; Quirebind puts a book into it.');
      return;
    }
    try {
      state.bytes = decodeBase64(text);
      state.archive = N.parseArchive(state.bytes);
    } catch (e) {
      fail('This web book is damaged and cannot be shown', e instanceof N.FormatError
        ? 'Its archive is damaged ' + e.message + '.' : 'Its archive is not valid base64.');
      return;
    }
    const entries = state.archive.entries;
    if (entries.length === 0) {
      fail('This web book is damaged and cannot be shown', 'Its archive holds no reading list.');
      return;
    }
    state.names = new N.BookNames(entries.map((entry) => entry.name));
    let list;
    try {
      list = await N.readEntry(state.bytes, entries[0], kMaxPageBytes);
    } catch (e) {
      fail('This web book is damaged and cannot be shown', 'The reading list cannot be read: ' + e.message + '.');
      return;
    }
    const lines = N.nonBlankLines(N.byteString(list || new Uint8Array()));
    if (lines.length > 0) {
      const bounds = N.sequenceBounds(lines);
      for (let i = bounds.first; i <= bounds.last; ++i) {
        const entry = state.names.find(lines[i]);
        if (entry < 0) continue;
        const key = N.lowerAscii(lines[i]);
        if (!state.pageIndex.has(key)) state.pageIndex.set(key, state.pages.length);
        state.pages.push({path: lines[i], entry});
      }
    }
    if (state.pages.length === 0) {
      fail('This book has no pages', 'None of the titles of its reading list is in the book.');
      return;
    }
    state.key = 'quirebind.place.' + N.bookKey(state.bytes);
    const kept = keptPlace() || {};
    if (kZoomSteps.includes(kept.zoom)) state.zoom = kept.zoom;
    setTheme(typeof kept.theme === 'string' ? kept.theme : 'light');
    let start = locationOfHash(window.location.hash);
    if (!start) {
      const page = Number.isInteger(kept.page) && kept.page < state.pages.length ? kept.page : 0;
      start = locationOf(page);
    }
    state.history = [start];
    state.at = 0;
    record(true);
    await showCurrent();
  }

  open();
})();
