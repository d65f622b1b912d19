// The web book in Debian's chromium: the sample book and a fixture book of
// links, sheets and scripts, opened from file:// in one browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {binDir, bmp, countPixels, decodePng, makeWebBook, puppeteer, scratchFolder} from './common.mjs';

const folder = scratchFolder('web-chromium');
let browser;
let page;
const requests = [];

function writeFixture() {
  const book = path.join(folder, 'fixture');
  const files = {
    'index.htm': `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Fixture Index</title>
<link rel="stylesheet" href="css/site.css">
<script>document.title = 'script ran'; document.documentElement.setAttribute('data-ran', '1');</script>
</head><body>
<h1>Index of the fixture</h1>
<p class="bg" id="painted">Painted paragraph</p>
<p><a id="to-part" href="sub/long.htm#part2">Part two</a></p>
<p><a id="to-missing" href="gone.htm">Gone</a></p>
<p><a id="to-web" href="https://example.org/page">Outside</a></p>
<p><a id="to-disk" href="file:///etc/hostname">Disk</a></p>
<div id="shadow-host"><template shadowrootmode="open"><p id="shadowed">Shadowed <a href="sub/long.htm">link</a>
<img src="https://example.org/shadow.png" alt=""></p></template></div>
<p><img id="square" src="pics/square.bmp" onload="document.body.setAttribute('data-ran', '1')" alt="square"></p>
</body></html>`,
    'sub/long.htm': `<!DOCTYPE html><html><head><title>Long Page</title></head><body>
${'<p>Filler line of the long page.</p>\n'.repeat(120)}
<h2 id="part2">Part two</h2><p><a id="back-home" href="../index.htm">Index</a></p>
${'<p>More filler.</p>\n'.repeat(60)}</body></html>`,
    'notes.txt': 'Plain notes\n    indented by four\n',
    'css/site.css': '@import "more.css";\nbody { color: rgb(1, 2, 3); }\n',
    'css/more.css': 'p.bg { background-image: url(../pics/square.bmp); }\n',
  };
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(book, name)), {recursive: true});
    fs.writeFileSync(path.join(book, name), text);
  }
  fs.mkdirSync(path.join(book, 'pics'), {recursive: true});
  fs.writeFileSync(path.join(book, 'pics/square.bmp'), bmp(40, 40, () => [200, 20, 20]));
  const script = path.join(book, 'fixture.ebo');
  fs.writeFileSync(script, 'index.htm\nsub/long.htm\nnotes.txt\n');
  return script;
}

const tour = makeWebBook(path.join(binDir, 'scripts/tour.ebo'), path.join(folder, 'tour.html'));
const fixture = makeWebBook(writeFixture(), path.join(folder, 'fixture.html'), 'Fixture');

const frame = () => page.$('#qb-frame');
const inFrame = (fn, ...args) => page.evaluate((source, ...rest) => {
  const doc = document.getElementById('qb-frame').contentDocument;
  return new Function('doc', '...args', source)(doc, ...rest);
}, `return (${fn})(doc, ...args);`, ...args);
const shown = () => page.evaluate(() => document.documentElement.getAttribute('data-qb-shown'));
const text = (id) => page.$eval('#' + id, (element) => element.textContent);

async function waitShown(name) {
  await page.waitForFunction((want) => {
    const shownPath = document.documentElement.getAttribute('data-qb-shown');
    return shownPath === want && document.getElementById('qb-frame').contentDocument.readyState === 'complete';
  }, {timeout: 10000}, name);
}

const opened = new Set();

async function open(file, hash = '') {
  opened.add('file://' + file);
  await page.goto('file://' + file + hash);
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-qb-shown'), {timeout: 10000});
}

async function frameShot() {
  return decodePng(Buffer.from(await (await frame()).screenshot()));
}

const greenish = ([r, g, b]) => g > 90 && g > r + 30 && g > b + 30;
const reddish = ([r, g, b]) => r > 150 && g < 60 && b < 60;

describe('the sample book in chromium', () => {
  before(async () => {
    browser = await puppeteer.launch({
      executablePath: process.env.QB_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
      userDataDir: path.join(folder, 'profile'),
    });
    page = await browser.newPage();
    await page.setViewport({width: 900, height: 700});
    page.on('request', (request) => requests.push(request.url()));
    await open(tour);
  });

  after(async () => {
    if (browser) await browser.close();
    fs.rmSync(folder, {recursive: true, force: true});
  });

  test('the first page of the reading order is shown with the book\'s title', async () => {
    assert.equal(await shown(), 'bookbegin.htm');
    assert.match(await inFrame((doc) => doc.body.innerText), /This book begins here/);
    assert.equal(await text('qb-pageno'), 'Page 1 of 10');
    assert.equal(await page.title(), 'A Short Tour');
    assert.equal(await page.$eval('#qb-back', (button) => button.disabled), true);
  });

  test('the reader\'s parts are landmarks and every control has a name', async () => {
    await page.click('#qb-contents-button');
    await page.click('#qb-find-button');
    const nodes = [];
    const walk = (node) => {
      nodes.push(node);
      (node.children || []).forEach(walk);
    };
    walk(await page.accessibility.snapshot());
    const landmarks = nodes.filter((node) => ['banner', 'navigation', 'search', 'main', 'contentinfo'].includes(node.role))
      .map((node) => node.role + (node.name ? ' ' + node.name : ''));
    assert.deepEqual(landmarks, ['banner', 'navigation Book', 'search', 'navigation Contents', 'main', 'contentinfo']);
    const controls = nodes.filter((node) => ['button', 'link', 'combobox', 'searchbox', 'Iframe'].includes(node.role));
    assert.ok(controls.length > 20);
    assert.deepEqual(controls.filter((node) => !node.name || !node.name.trim()), []);
    assert.ok(controls.some((node) => node.role === 'Iframe' && node.name === 'Page: Welcome'));
    await page.keyboard.press('Escape');
    await page.click('#qb-contents-button');
  });

  test('Next, Back, Forward and the browser\'s history move through the book', async () => {
    await page.click('#qb-next');
    await waitShown('welcome.htm');
    assert.match(await inFrame((doc) => doc.querySelector('h1').textContent), /A Short Tour/);
    assert.equal(await text('qb-pageno'), 'Page 2 of 10');
    assert.equal(new URL(page.url()).hash, '#page=welcome.htm');
    await page.click('#qb-back');
    await waitShown('bookbegin.htm');
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.up('Alt');
    await waitShown('welcome.htm');
    await page.goBack();
    await waitShown('bookbegin.htm');
    await page.goForward();
    await waitShown('welcome.htm');
    assert.equal(await text('qb-pageno'), 'Page 2 of 10');
  });

  test('a picture page shows the picture, a page\'s picture is drawn', async () => {
    const welcome = await frameShot();
    assert.ok(countPixels(welcome, greenish) > 500, 'the sunrise on the welcome page');
    await page.click('#qb-next');
    await waitShown('sunrise.gif');
    const picture = await frameShot();
    assert.ok(countPixels(picture, greenish) > 2000, 'the sunrise drawn on its own page');
    await page.click('#qb-next');
    await waitShown('pictures.htm');
    const pictures = await frameShot();
    assert.equal(countPixels(pictures, greenish), 0, 'no sunrise on the next page');
  });

  test('the contents list every page by its title and open the one chosen', async () => {
    await page.click('#qb-contents-button');
    const titles = await page.$$eval('#qb-toc a', (links) => links.map((link) => link.textContent));
    assert.equal(titles.length, 10);
    const want = ['Welcome', 'A Short Tour', 'sunrise', 'Pictures', 'tiles', 'Sounds', 'chime', 'tune',
      'Notes on this sample book', 'The End'];
    await page.waitForFunction((names) => JSON.stringify(Array.from(document.querySelectorAll('#qb-toc a'),
      (link) => link.textContent)) === names, {timeout: 5000}, JSON.stringify(want)).catch(() => {});
    assert.deepEqual(await page.$$eval('#qb-toc a', (links) => links.map((link) => link.textContent)), want);
    const current = await page.$eval('#qb-toc a[aria-current="page"]', (link) => link.textContent);
    assert.equal(current, 'Pictures');
    const links = await page.$$('#qb-toc a');
    await links[5].click();
    await waitShown('sounds.htm');
    assert.equal(await text('qb-pageno'), 'Page 6 of 10');
    await page.click('#qb-contents-button');
    assert.equal(await page.$eval('#qb-contents', (nav) => nav.hidden), true);
  });

  test('find goes to the next page that holds the text and marks the hit', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('f');
    await page.keyboard.up('Control');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'qb-find');
    await page.type('#qb-find', 'PLAIN  text');
    await page.keyboard.press('Enter');
    await waitShown('notes.txt');
    await page.waitForFunction(() => document.getElementById('qb-find-status').textContent !== '');
    assert.match(await text('qb-find-status'), /^hit 1 of \d+$/);
    const marked = await inFrame((doc) => doc.querySelector('mark.qb-current').textContent);
    assert.equal(marked.toLowerCase().replace(/\s+/g, ' '), 'plain text');
    await page.$eval('#qb-find', (input) => { input.value = ''; });
    await page.type('#qb-find', 'no such words anywhere');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('qb-find-status').textContent === 'Not found in this book');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#qb-findbar', (bar) => bar.hidden), true);
    assert.equal(await inFrame((doc) => doc.querySelectorAll('mark').length), 0);
  });

  test('a text page is set in a fixed-pitch font; zoom and colours dress it', async () => {
    await open(tour, '#page=notes.txt');
    await waitShown('notes.txt');
    const font = await inFrame((doc) => doc.defaultView.getComputedStyle(doc.querySelector('pre')).fontFamily);
    assert.match(font, /monospace/);
    await page.keyboard.down('Control');
    await page.keyboard.press('Equal');
    await page.keyboard.up('Control');
    assert.equal(await text('qb-status'), 'Zoom 110 %');
    assert.equal(await inFrame((doc) => doc.documentElement.style.zoom), '1.1');
    await page.select('#qb-theme', 'dark');
    const background = await inFrame((doc) => doc.defaultView.getComputedStyle(doc.documentElement).backgroundColor);
    assert.equal(background, 'rgb(30, 30, 30)');
    await page.select('#qb-theme', 'light');
  });

  test('every kind of page is shown as the viewer shows it', async () => {
    const kinds = [
      ['sunrise.gif', (doc) => doc.querySelector('img').src.startsWith('blob:') && doc.body.innerText.includes('sunrise.gif')],
      ['chime.wav', (doc) => doc.querySelector('audio[controls]').src.startsWith('blob:')],
      ['tune.mid', (doc) => !doc.querySelector('audio') && /MIDI sound.*cannot play/.test(doc.body.innerText)],
      ['notes.txt', (doc) => doc.querySelector('pre') !== null],
    ];
    for (const [name, check] of kinds) {
      await open(tour, '#page=' + name);
      await waitShown(name);
      assert.equal(await inFrame(check), true, name);
    }
    await open(tour, '#page=chime.wav');
    await waitShown('chime.wav');
    assert.equal(await inFrame((doc) => doc.querySelector('audio').paused), true, 'a sound plays only when asked');
    await page.focus('#qb-frame');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('qb-frame').contentDocument.querySelector('audio').paused);
  });

  test('a sound link plays WAV in the reader and names MIDI as not playable', async () => {
    await open(tour, '#page=sounds.htm');
    await waitShown('sounds.htm');
    const [chime, tune] = await page.frames()[1].$$('a');
    await chime.click();
    await page.waitForFunction(() => document.getElementById('qb-status').textContent === 'Playing chime.wav');
    assert.match(await page.$eval('#qb-audio', (audio) => audio.src), /^blob:/);
    await tune.click();
    await page.waitForFunction(() => /tune\.mid is a MIDI sound/.test(document.getElementById('qb-status').textContent));
    assert.equal(await shown(), 'sounds.htm', 'a sound link turns no page');
  });

  test('Space scrolls a page, and at its end turns to the next one', async () => {
    await open(fixture, '#page=sub/long.htm');
    await waitShown('sub/long.htm');
    const column = await inFrame((doc) => doc.defaultView.getComputedStyle(doc.body).maxWidth);
    assert.notEqual(column, 'none', 'a page without styles is set in a readable column');
    await page.focus('#qb-frame');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('qb-frame').contentWindow.scrollY > 100);
    assert.equal(await shown(), 'sub/long.htm');
    await page.keyboard.press('End');
    await page.waitForFunction(() => {
      const view = document.getElementById('qb-frame').contentWindow;
      return view.scrollY + view.innerHeight >= view.document.documentElement.scrollHeight - 2;
    });
    await page.keyboard.press('Space');
    await waitShown('notes.txt');
  });

  test('a book that cannot be read says so', async () => {
    const html = fs.readFileSync(tour, 'utf8');
    const from = html.indexOf('id="qb-book">') + 'id="qb-book">'.length;
    const books = [
      ['cut.html', html.substring(0, from + 300) + html.substring(html.indexOf('</script>', from)),
        /This web book is damaged[\s\S]*at byte \d+/],
      ['template.html', html.substring(0, from) + html.substring(html.indexOf('</script>', from)),
        /No book is in this file/],
      ['bad.html', html.substring(0, from) + '*not base64*' + html.substring(html.indexOf('</script>', from)),
        /not valid base64/],
    ];
    for (const [name, text, message] of books) {
      fs.writeFileSync(path.join(folder, name), text);
      await open(path.join(folder, name));
      await page.waitForFunction(() => document.getElementById('qb-frame').contentDocument.body?.innerText);
      assert.match(await inFrame((doc) => doc.body.innerText), message, name);
      assert.equal(await page.$eval('#qb-next', (button) => button.disabled), true, name);
    }
  });

  test('the place is kept: the book opens again where it was left', async () => {
    await open(tour, '#page=tiles.bmp');
    await waitShown('tiles.bmp');
    await open(tour);
    await waitShown('tiles.bmp');
    assert.equal(await text('qb-pageno'), 'Page 5 of 10');
    assert.equal(await inFrame((doc) => doc.documentElement.style.zoom), '1.1');
  });

  test('a link with a fragment opens the page at its anchor, Back returns', async () => {
    await open(fixture, '#page=index.htm');
    await waitShown('index.htm');
    await (await page.frames()[1].$('#to-part')).click();
    await waitShown('sub/long.htm');
    const place = await inFrame((doc) => [doc.defaultView.scrollY, doc.getElementById('part2').getBoundingClientRect().top]);
    assert.ok(place[0] > 1000, 'scrolled down to the anchor');
    assert.ok(Math.abs(place[1]) < 5, 'the anchor at the top');
    assert.equal(new URL(page.url()).hash, '#page=sub/long.htm&at=part2');
    await (await page.frames()[1].$('#back-home')).click();
    await waitShown('index.htm');
    await page.click('#qb-back');
    await waitShown('sub/long.htm');
    await page.click('#qb-back');
    await waitShown('index.htm');
  });

  test('a page\'s sheets, their imports and pictures come from the book', async () => {
    const style = await inFrame((doc) => {
      const view = doc.defaultView;
      return [view.getComputedStyle(doc.body).color, view.getComputedStyle(doc.getElementById('painted')).backgroundImage,
        view.getComputedStyle(doc.body).maxWidth];
    });
    assert.equal(style[0], 'rgb(1, 2, 3)');
    assert.equal(style[2], 'none', 'a page with its own styles keeps its layout');
    assert.match(style[1], /^url\("blob:/);
    assert.ok(countPixels(await frameShot(), reddish) > 1000, 'the square and the painted paragraph');
  });

  test('a page\'s scripts do not run, and the frame may run none', async () => {
    assert.equal(await inFrame((doc) => doc.title), 'Fixture Index');
    assert.equal(await inFrame((doc) => doc.documentElement.hasAttribute('data-ran') || doc.body.hasAttribute('data-ran')), false);
    // A shadow tree the page declares would be drawn past every rewriting.
    assert.deepEqual(await inFrame((doc) => [doc.getElementById('shadow-host').shadowRoot === null,
      doc.querySelectorAll('template').length, doc.body.innerText.includes('Shadowed')]), [true, 0, false]);
    assert.equal(await page.title(), 'Fixture');
    const sandbox = await page.$eval('#qb-frame', (element) => element.getAttribute('sandbox'));
    assert.doesNotMatch(sandbox, /allow-scripts/);
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /script-src 'sha256-[A-Za-z0-9+/]+=*'/);
    assert.doesNotMatch(policy, /unsafe-eval|script-src[^;]*unsafe-inline/);
  });

  test('outside links open in a new tab without the reader; others stay in the book', async () => {
    const outside = await page.frames()[1].$eval('#to-web', (link) => [link.target, link.rel]);
    assert.deepEqual(outside, ['_blank', 'noopener noreferrer']);
    const opening = browser.waitForTarget((target) => target.url() === 'https://example.org/page', {timeout: 10000});
    await (await page.frames()[1].$('#to-web')).click();
    const tab = await opening;
    const newTab = await tab.page();
    assert.equal(await newTab.evaluate(() => window.opener === null), true, 'no way back to the reader');
    await newTab.close();
    assert.equal(await shown(), 'index.htm');
    await (await page.frames()[1].$('#to-missing')).click();
    await waitShown('gone.htm');
    assert.match(await inFrame((doc) => doc.body.innerText), /Not in this book[\s\S]*gone\.htm/);
    await page.click('#qb-back');
    await waitShown('index.htm');
    await (await page.frames()[1].$('#to-disk')).click();
    await waitShown('/etc/hostname');
    assert.match(await inFrame((doc) => doc.body.innerText), /Not in this book/);
  });

  test('no request leaves the file', () => {
    assert.ok(requests.length > 5);
    const outside = requests.filter((url) =>
      !(url.startsWith('blob:') || url.startsWith('data:') || opened.has(url.replace(/#.*/, ''))));
    assert.deepEqual(outside, []);
    assert.ok(requests.some((url) => url.startsWith('blob:')), 'the book\'s files are asked for');
  });
});
