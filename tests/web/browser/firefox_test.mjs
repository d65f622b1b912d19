// The web book in Debian's firefox-esr (headless, driven over WebDriver
// BiDi): the sample book's first page is drawn, and the next one with its
// picture.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {binDir, colourCount, countPixels, decodePng, makeWebBook, puppeteer, scratchFolder} from './common.mjs';

const folder = scratchFolder('web-firefox');
const tour = makeWebBook(path.join(binDir, 'scripts/tour.ebo'), path.join(folder, 'tour.html'));
let browser;
let page;

async function waitShown(name) {
  await page.waitForFunction((want) =>
    document.documentElement.getAttribute('data-qb-shown') === want &&
    document.getElementById('qb-frame').contentDocument.readyState === 'complete', {timeout: 15000}, name);
}

async function frameShot() {
  return decodePng(Buffer.from(await (await page.$('#qb-frame')).screenshot()));
}

const dark = ([r, g, b]) => r + g + b < 200;
const greenish = ([r, g, b]) => g > 90 && g > r + 30 && g > b + 30;

describe('the sample book in firefox', () => {
  before(async () => {
    const profile = path.join(folder, 'profile');
    fs.mkdirSync(profile);
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.QB_FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: profile,
      env: {...process.env, HOME: folder},
    });
    page = await browser.newPage();
    await page.setViewport({width: 900, height: 700});
    await page.goto('file://' + tour);
  });

  after(async () => {
    if (browser) await browser.close();
    fs.rmSync(folder, {recursive: true, force: true});
  });

  test('the first page is drawn, with its text', async () => {
    await waitShown('bookbegin.htm');
    const text = await page.evaluate(() => document.getElementById('qb-frame').contentDocument.body.innerText);
    assert.match(text, /This book begins here/);
    assert.equal(await page.$eval('#qb-pageno', (element) => element.textContent), 'Page 1 of 10');
    const shot = await frameShot();
    assert.ok(countPixels(shot, dark) > 300, 'the page\'s text is drawn');
    assert.ok(colourCount(shot) > 20, 'more than a blank page');
  });

  test('the next page shows its picture', async () => {
    await page.click('#qb-next');
    await waitShown('welcome.htm');
    assert.ok(countPixels(await frameShot(), greenish) > 500, 'the sunrise');
  });
});
