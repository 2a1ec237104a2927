// The wiring diagram of a chain: its devices as tiles, racks as boxes with
// parallel lanes, wires with arrows, and rows that wrap and return. Pure
// arithmetic in pixels, laid out again for each width.

import type { CatalogueDeviceDto, CatalogueDiagramDto, CatalogueLaneDto, CataloguePluginDto } from "../../core/dto";

export type Availability = "live" | "installed" | "other_format" | "missing" | null;

export interface TileView {
  name: string;
  maker: string;
  format: string | null;
  availability: Availability;
  otherFormats: string[];
  /** Live's devices show an icon by class; the others show initials. */
  icon: string | null;
  initials: string;
}

export interface Tile {
  n: number;
  x: number;
  y: number;
  w: number;
  h: number;
  row: number;
  lane: number | null;
  flat: boolean;
  view: TileView;
}

export interface Rack {
  x: number;
  y: number;
  w: number;
  h: number;
  name: string;
  lanes: number;
  labels: { x: number; y: number; text: string }[];
}

export type Point = [number, number];
export interface Wire {
  kind: "link" | "bus" | "return";
  points: Point[];
  arrow: boolean;
}
export interface Pill {
  text: "In" | "Out";
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ChainLayout {
  width: number;
  height: number;
  rows: number;
  count: number;
  flattened: boolean;
  tiles: Tile[];
  racks: Rack[];
  wires: Wire[];
  pills: Pill[];
}

const TILE_W = 132;
const TILE_H = 88;
const GAP = 24;
const START_X = 64;

const ICONS: [string, string[]][] = [
  ["gauge", ["Compressor2", "GlueCompressor", "Limiter", "MultibandDynamics"]],
  ["flame", ["Saturator", "Overdrive", "Pedal", "Redux2", "Tube", "Roar"]],
  ["funnel", ["AutoFilter2", "AutoFilter"]],
  ["repeat", ["Echo", "Delay", "FilterDelay", "BeatRepeat"]],
  ["sliders-horizontal", ["StereoGain"]],
  ["waves-horizontal", ["Chorus2", "Reverb", "PhaserNew", "AutoPan2", "FrequencyShifter"]],
];

/** The icon of one of Live's device classes; any class not listed reads as an EQ's. */
export function liveIcon(cls: string): string {
  return ICONS.find(([, classes]) => classes.includes(cls))?.[0] ?? "audio-lines";
}

export function initials(name: string): string {
  const words = name.split(/[\s\-_/]+/).filter((w) => /^\p{L}/u.test(w));
  if (words.length >= 2) return (words[0]!.charAt(0) + words[1]!.charAt(0)).toUpperCase();
  return (words[0] ?? name.trim()).slice(0, 2).toUpperCase();
}

export function tileView(d: CatalogueDeviceDto, plugins: readonly CataloguePluginDto[]): TileView {
  if (d.device === "live") return { name: d.name, maker: "Ableton", format: null, availability: "live", otherFormats: [], icon: liveIcon(d.class), initials: initials(d.name) };
  if (d.device === "plugin") {
    const p = plugins.find((x) => x.key === d.key);
    const name = p?.name ?? "A plugin";
    return { name, maker: p?.vendor ?? "", format: p?.format ?? null, availability: p?.have ?? "missing", otherFormats: p?.other_formats ?? [], icon: null, initials: initials(name) };
  }
  return { name: "A device", maker: "", format: null, availability: null, otherFormats: [], icon: null, initials: "··" };
}

/** The tile's accessible label: number, name, maker, format and whether this Mac has it. */
export function tileLabel(n: number, v: TileView): string {
  const have =
    v.availability === "live"
      ? "Live device"
      : v.availability === "installed"
        ? "installed"
        : v.availability === "other_format"
          ? `you have it as ${v.otherFormats.join(" or ")}`
          : v.availability === "missing"
            ? "missing"
            : null;
  return [`${n}. ${v.name}`, v.maker || null, v.format, have].filter((s): s is string => s !== null && s !== "").join(", ");
}

interface LaneBlock {
  name: string;
  devices: { device: CatalogueDeviceDto; flat: boolean }[];
}
type Block = { kind: "tile"; device: CatalogueDeviceDto; w: number; h: number } | { kind: "rack"; name: string; lanes: LaneBlock[]; w: number; h: number };

function laneDevices(lane: CatalogueLaneDto, flat: boolean, out: { device: CatalogueDeviceDto; flat: boolean }[], seen: { flattened: boolean }) {
  for (const d of lane.devices) {
    if (d.device === "rack") {
      seen.flattened = true;
      for (const inner of d.chains) laneDevices(inner, true, out, seen);
    } else out.push({ device: d, flat });
  }
}

function rackBlock(name: string, chains: readonly CatalogueLaneDto[], seen: { flattened: boolean }): Block {
  const lanes = chains.map((c, i) => {
    const devices: LaneBlock["devices"] = [];
    laneDevices(c, false, devices, seen);
    return { name: c.name ?? `Chain ${i + 1}`, devices };
  });
  const m = Math.max(0, ...lanes.map((l) => l.devices.length));
  const s = Math.max(1, lanes.length);
  return { kind: "rack", name, lanes, w: 76 + (m > 0 ? m * TILE_W + (m - 1) * GAP : 0) + 20 + 12, h: 32 + s * TILE_H + (s - 1) * 12 + 12 };
}

export function layoutChainDiagram(diagram: CatalogueDiagramDto, title: string, plugins: readonly CataloguePluginDto[], width: number): ChainLayout {
  const seen = { flattened: false };
  const blocks: Block[] =
    diagram.chains.length > 1
      ? [rackBlock(title, diagram.chains, seen)]
      : (diagram.chains[0]?.devices ?? []).map((d) => (d.device === "rack" ? rackBlock(d.name ?? "Rack", d.chains, seen) : { kind: "tile", device: d, w: TILE_W, h: TILE_H }));

  // Rows: a block that would run past the width (with room for what follows) starts a new row.
  const rows: Block[][] = [[]];
  let x = START_X;
  blocks.forEach((b, i) => {
    const row = rows.at(-1)!;
    const reserve = i === blocks.length - 1 ? 64 : 18;
    if (row.length > 0 && x + GAP + b.w + reserve > width) {
      rows.push([b]);
      x = START_X + b.w;
    } else {
      x = row.length === 0 ? START_X + b.w : x + GAP + b.w;
      row.push(b);
    }
  });

  const tiles: Tile[] = [];
  const racks: Rack[] = [];
  const wires: Wire[] = [];
  const pills: Pill[] = [];
  const link = (points: Point[], arrow = true): void => void wires.push({ kind: "link", points, arrow });
  const bus = (points: Point[]): void => void wires.push({ kind: "bus", points, arrow: false });
  const tile = (device: CatalogueDeviceDto, tx: number, ty: number, row: number, lane: number | null, flat: boolean) =>
    tiles.push({ n: tiles.length + 1, x: tx, y: ty, w: TILE_W, h: TILE_H, row, lane, flat, view: tileView(device, plugins) });

  let y = 4;
  let right = 0;
  const centres: number[] = [];
  const ends: number[] = [];
  const bottoms: number[] = [];
  rows.forEach((row, r) => {
    const h = Math.max(24, ...row.map((b) => b.h));
    const cy = Math.round(y + h / 2);
    centres.push(cy);
    let bx = START_X;
    row.forEach((b, i) => {
      if (i > 0) {
        link([
          [bx - GAP, cy],
          [bx, cy],
        ]);
      }
      const top = cy - b.h / 2;
      if (b.kind === "tile") tile(b.device, bx, top, r, null, false);
      else {
        const left = bx + 12;
        const rightBus = bx + b.w - 12;
        const laneCentres = b.lanes.map((_, k) => top + 32 + k * 100 + 44);
        const lo = Math.min(cy, ...laneCentres);
        const hi = Math.max(cy, ...laneCentres);
        racks.push({ x: bx, y: top, w: b.w, h: b.h, name: b.name, lanes: b.lanes.length, labels: b.lanes.map((l, k) => ({ x: left + 6, y: laneCentres[k]! - 6, text: l.name })) });
        bus([
          [bx, cy],
          [left, cy],
        ]);
        bus([
          [left, lo],
          [left, hi],
        ]);
        bus([
          [rightBus, lo],
          [rightBus, hi],
        ]);
        bus([
          [rightBus, cy],
          [bx + b.w, cy],
        ]);
        b.lanes.forEach((l, k) => {
          const lc = laneCentres[k]!;
          let end = left;
          if (l.devices.length > 0)
            link([
              [left, lc],
              [left + 64, lc],
            ]);
          l.devices.forEach((d, j) => {
            const tx = left + 64 + j * (TILE_W + GAP);
            if (j > 0)
              link([
                [tx - GAP, lc],
                [tx, lc],
              ]);
            tile(d.device, tx, lc - TILE_H / 2, r, k, d.flat);
            end = tx + TILE_W;
          });
          bus([
            [end, lc],
            [rightBus, lc],
          ]);
        });
      }
      bx += b.w + GAP;
    });
    ends.push(row.length > 0 ? bx - GAP : START_X);
    bottoms.push(y + h);
    right = Math.max(right, ends.at(-1)!);
    y += h + 36;
  });

  pills.push({ text: "In", x: 4, y: centres[0]! - 12, w: 36, h: 24 });
  link(
    [
      [40, centres[0]!],
      [START_X, centres[0]!],
    ],
    rows[0]!.length > 0,
  );
  for (let r = 0; r < rows.length - 1; r++) {
    const e = ends[r]!;
    const drop = bottoms[r]! + 18;
    wires.push({
      kind: "return",
      arrow: true,
      points: [
        [e, centres[r]!],
        [e + 14, centres[r]!],
        [e + 14, drop],
        [22, drop],
        [22, centres[r + 1]!],
        [START_X, centres[r + 1]!],
      ],
    });
    right = Math.max(right, e + 14);
  }
  const lastEnd = ends.at(-1)!;
  const lastCy = centres.at(-1)!;
  link([
    [lastEnd, lastCy],
    [lastEnd + GAP, lastCy],
  ]);
  pills.push({ text: "Out", x: lastEnd + GAP, y: lastCy - 12, w: 36, h: 24 });
  right = Math.max(right, lastEnd + GAP + 36);
  return { width: right + 4, height: y - 36 + 4, rows: rows.length, count: tiles.length, flattened: seen.flattened, tiles, racks, wires, pills };
}

/** The rack box's title: its name, its kind and how many chains run side by side. */
export const rackTitle = (name: string, lanes: number) => `${name} · Audio Effect Rack · ${lanes === 1 ? "1 chain" : `${lanes} chains side by side`}`;
