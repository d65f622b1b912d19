// What the browser tests share: where things are, the books they open, and
// reading the pixels of a screenshot.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {inflateSync} from 'node:zlib';

const here = path.dirname(new URL(import.meta.url).pathname);
export const binDir = process.env.QB_BIN_DIR || path.resolve(here, '../../../build/bin');
const webtestDir = process.env.QB_WEBTEST_DIR || path.resolve(here, '../../../build/webtest');

// puppeteer-core as scripts/bootstrap installs it.
export const puppeteer = createRequire(path.join(webtestDir, 'package.json'))('puppeteer-core');

export function scratchFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qb-' + name + '-'));
}

// The web book of a script, made by the command line tool.
export function makeWebBook(script, out, title) {
  const args = [path.join(here, '..', 'makewebbook.py'), binDir, script, out];
  if (title) args.push('--title', title);
  execFileSync('python3', args, {stdio: ['ignore', 'inherit', 'inherit']});
  return out;
}

// A BMP picture of w x h pixels, each of the colour that colour(x, y)
// gives as [r, g, b].
export function bmp(w, h, colour) {
  const row = Math.ceil((w * 3) / 4) * 4;
  const data = Buffer.alloc(54 + row * h);
  data.write('BM', 0);
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(w, 18);
  data.writeInt32LE(h, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  data.writeUInt32LE(row * h, 34);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const [r, g, b] = colour(x, h - 1 - y);
      const at = 54 + y * row + x * 3;
      data[at] = b;
      data[at + 1] = g;
      data[at + 2] = r;
    }
  }
  return data;
}

// The pixels of a PNG screenshot (8 bits a sample, not interlaced):
// {width, height, at(x, y) -> [r, g, b]}.
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('a PNG this reader does not read');
      channels = {0: 1, 2: 3, 4: 2, 6: 4}[body[9]];
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const gray = channels < 3;
  return {
    width,
    height,
    at(x, y) {
      const i = y * stride + x * channels;
      return gray ? [pixels[i], pixels[i], pixels[i]] : [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

// How many pixels of the picture pass the test.
export function countPixels(image, test) {
  let count = 0;
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      if (test(image.at(x, y))) ++count;
    }
  }
  return count;
}

// How many different colours the picture holds (up to limit).
export function colourCount(image, limit = 1000) {
  const seen = new Set();
  for (let y = 0; y < image.height && seen.size < limit; ++y) {
    for (let x = 0; x < image.width && seen.size < limit; ++x) {
      seen.add(image.at(x, y).join(','));
    }
  }
  return seen.size;
}
