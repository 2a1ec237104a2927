// Draws the mini game's sprite sheet: a 512 × 512 RGB PNG on a flat key
// colour (its top-left pixel). The character and the plain platform are in
// blue hues, which the game recolours to the theme's ink; the cracked
// platform and the spring keep their own colours. Pure arithmetic, so every
// run writes the same bytes. Run directly, it writes the file it is given.

import fs from "node:fs";
import zlib from "node:zlib";

const SIZE = 512;
const KEY = [246, 241, 229];
export const SPRITE_FILE = "assets/sprites-BY5FugSn.png";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// Shapes as signed distances (negative inside), in pixels.
const circle = (x, y, cx, cy, r) => Math.hypot(x - cx, y - cy) - r;
const ellipse = (x, y, cx, cy, rx, ry) => (Math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * Math.min(rx, ry);
function roundRect(x, y, l, t, w, h, r) {
  const qx = Math.abs(x - (l + w / 2)) - (w / 2 - r);
  const qy = Math.abs(y - (t + h / 2)) - (h / 2 - r);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}
function segment(x, y, ax, ay, bx, by, r) {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const h = Math.max(0, Math.min(1, (px * dx + py * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - dx * h, py - dy * h) - r;
}

const BLUE = [58, 112, 214];
const BLUE_DARK = [28, 58, 132];
const BLUE_LIGHT = [126, 168, 240];
const WHITE = [252, 252, 252];
const WOOD = [196, 128, 62];
const WOOD_DARK = [120, 70, 28];
const SPRING = [214, 70, 52];
const STEEL = [150, 150, 150];

/** A layered picture: the last layer that covers a point paints it. */
function character(ox, oy, w, h, jumping) {
  const cx = ox + w / 2;
  return (x, y) => {
    const layers = [];
    const bodyCy = oy + h * (jumping ? 0.44 : 0.48);
    const legTop = bodyCy + h * 0.26;
    const feetY = oy + h - 6;
    if (jumping) {
      layers.push([segment(x, y, cx - 12, legTop, cx - 20, feetY - 14, 4.5), BLUE_DARK]);
      layers.push([segment(x, y, cx + 12, legTop, cx + 20, feetY - 14, 4.5), BLUE_DARK]);
      layers.push([segment(x, y, cx - 26, bodyCy - 4, cx - 40, oy + 10, 4), BLUE_DARK]);
      layers.push([segment(x, y, cx + 26, bodyCy - 4, cx + 40, oy + 10, 4), BLUE_DARK]);
    } else {
      layers.push([segment(x, y, cx - 11, legTop, cx - 13, feetY, 4.5), BLUE_DARK]);
      layers.push([segment(x, y, cx + 11, legTop, cx + 13, feetY, 4.5), BLUE_DARK]);
      layers.push([segment(x, y, cx - 28, bodyCy + 2, cx - 36, bodyCy + 20, 4), BLUE_DARK]);
      layers.push([segment(x, y, cx + 28, bodyCy + 2, cx + 36, bodyCy + 20, 4), BLUE_DARK]);
    }
    layers.push([ellipse(x, y, cx, bodyCy, 30, h * 0.34), BLUE]);
    layers.push([ellipse(x, y, cx - 8, bodyCy - h * 0.16, 12, 6), BLUE_LIGHT]);
    for (const ex of [cx - 11, cx + 11]) {
      layers.push([circle(x, y, ex, bodyCy - 4, 7.5), WHITE]);
      layers.push([circle(x, y, ex + (jumping ? 0 : 1.5), bodyCy - (jumping ? 7 : 3), 3.4), BLUE_DARK]);
    }
    if (jumping) layers.push([ellipse(x, y, cx, bodyCy + 14, 7, 5), BLUE_DARK]);
    else layers.push([segment(x, y, cx - 8, bodyCy + 13, cx + 8, bodyCy + 13, 2), BLUE_DARK]);
    return layers;
  };
}

function platform(ox, oy, w, h, colour, dark, cracked) {
  return (x, y) => {
    const layers = [[roundRect(x, y, ox + 2, oy + 4, w - 4, h - 8, 10), colour]];
    layers.push([roundRect(x, y, ox + 8, oy + h - 14, w - 16, 4, 2), dark]);
    if (cracked) {
      const mid = ox + w / 2;
      const zig = mid + ((y - oy) % 10 < 5 ? (y - oy) % 5 : 5 - ((y - oy) % 5)) - 2.5;
      layers.push([Math.abs(x - zig) - 1.6, KEY]);
      layers.push([segment(x, y, mid - 20, oy + 12, mid - 6, oy + 18, 1.2), dark]);
      layers.push([segment(x, y, mid + 24, oy + 26, mid + 8, oy + 20, 1.2), dark]);
    }
    return layers;
  };
}

function spring(ox, oy, w, h) {
  const cx = ox + w / 2;
  return (x, y) => {
    const layers = [[roundRect(x, y, ox + 4, oy + 2, w - 8, 12, 5), STEEL]];
    for (let i = 0; i < 5; i++) {
      const ty = oy + 18 + i * 9;
      layers.push([segment(x, y, cx - 20, ty, cx + 20, ty + 6, 2.6), SPRING]);
    }
    layers.push([roundRect(x, y, ox + 4, oy + h - 14, w - 8, 12, 5), STEEL]);
    return layers;
  };
}

const REGIONS = [
  [121, 150, 85, 93, character(121, 150, 85, 93, false)],
  [289, 108, 92, 95, character(289, 108, 92, 95, true)],
  [51, 329, 132, 40, platform(51, 329, 132, 40, BLUE, BLUE_DARK, false)],
  [213, 328, 131, 40, platform(213, 328, 131, 40, WOOD, WOOD_DARK, true)],
  [382, 312, 74, 68, spring(382, 312, 74, 68)],
];

function colourAt(px, py) {
  for (const [l, t, w, h, paint] of REGIONS) {
    if (px < l || px >= l + w || py < t || py >= t + h) continue;
    // Four samples per pixel smooth the edges toward the key colour.
    const acc = [0, 0, 0];
    for (const [sx, sy] of [
      [0.25, 0.25],
      [0.75, 0.25],
      [0.25, 0.75],
      [0.75, 0.75],
    ]) {
      let c = KEY;
      for (const [d, colour] of paint(px + sx, py + sy)) if (d <= 0) c = colour;
      for (let i = 0; i < 3; i++) acc[i] += c[i] / 4;
    }
    return acc.map(Math.round);
  }
  return KEY;
}

/** The sheet as PNG bytes. */
export function spriteSheet() {
  const rows = Buffer.alloc(SIZE * (1 + SIZE * 3));
  for (let y = 0; y < SIZE; y++) {
    const o = y * (1 + SIZE * 3);
    rows[o] = 0;
    for (let x = 0; x < SIZE; x++) {
      const c = colourAt(x, y);
      rows.set(c, o + 1 + x * 3);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const out = process.argv[2] ?? "sprites.png";
  fs.writeFileSync(out, spriteSheet());
}
