// Builds the Crate Dig crate: one open slatted crate as a single-file glTF 2.0
// (".glb") with five meshes (the floor, the back wall, the two halves of the
// front wall with a hand gap between them, the left wall; the right side is
// open) and one material. Boxes written by hand into one buffer, so every run
// writes the same bytes. Run directly, it writes the file it is given.

import fs from "node:fs";
import path from "node:path";

export const MODEL_FILE = "assets/crate-Bk7NqwUw.glb";

// The crate's outer measures (metres): 1 wide (x), 0.62 high (y), 0.72 deep (z), floor at y = 0.
const W = 1;
const H = 0.62;
const D = 0.72;
const BOARD = 0.03;

/** An axis-aligned box as 24 vertices (flat normals) and 36 indices. */
function box(x0, y0, z0, x1, y1, z1) {
  const faces = [
    [[1, 0, 0], [[x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]]],
    [[-1, 0, 0], [[x0, y0, z1], [x0, y1, z1], [x0, y1, z0], [x0, y0, z0]]],
    [[0, 1, 0], [[x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]]],
    [[0, -1, 0], [[x0, y0, z1], [x0, y0, z0], [x1, y0, z0], [x1, y0, z1]]],
    [[0, 0, 1], [[x1, y0, z1], [x1, y1, z1], [x0, y1, z1], [x0, y0, z1]]],
    [[0, 0, -1], [[x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [x1, y0, z0]]],
  ];
  const positions = [];
  const normals = [];
  const indices = [];
  faces.forEach(([n, quad], f) => {
    for (const v of quad) {
      positions.push(...v);
      normals.push(...n);
    }
    const b = f * 4;
    indices.push(b, b + 1, b + 2, b, b + 2, b + 3);
  });
  return { positions, normals, indices };
}

function merge(boxes) {
  const out = { positions: [], normals: [], indices: [] };
  for (const b of boxes) {
    const base = out.positions.length / 3;
    out.positions.push(...b.positions);
    out.normals.push(...b.normals);
    out.indices.push(...b.indices.map((i) => i + base));
  }
  return out;
}

/** Three horizontal slats between y0 and y1, as boxes made by `slab(yFrom, yTo)`. */
function slats(slab) {
  const gap = 0.035;
  const h = (H - BOARD - 2 * gap) / 3;
  return [0, 1, 2].map((k) => slab(BOARD + k * (h + gap), BOARD + k * (h + gap) + h));
}

function meshes() {
  const x0 = -W / 2;
  const x1 = W / 2;
  const z0 = -D / 2;
  const z1 = D / 2;
  const post = 0.05;
  const floorBoards = [0, 1, 2, 3].map((k) => {
    const w = (D - 3 * 0.02) / 4;
    const a = z0 + k * (w + 0.02);
    return box(x0, 0, a, x1, BOARD, a + w);
  });
  const gapHalf = 0.09;
  return {
    floor: merge(floorBoards),
    wall_back: merge([...slats((a, b) => box(x0, a, z0, x1, b, z0 + BOARD)), box(x0, 0, z0, x0 + post, H, z0 + post), box(x1 - post, 0, z0, x1, H, z0 + post)]),
    wall_front_left: merge([...slats((a, b) => box(x0, a, z1 - BOARD, -gapHalf, b, z1)), box(x0, 0, z1 - post, x0 + post, H, z1)]),
    wall_front_right: merge([...slats((a, b) => box(gapHalf, a, z1 - BOARD, x1, b, z1)), box(x1 - post, 0, z1 - post, x1, H, z1)]),
    wall_left: merge(slats((a, b) => box(x0, a, z0 + BOARD, x0 + BOARD, b, z1 - BOARD))),
  };
}

/** The model as the bytes of a binary glTF file. */
export function crateModel() {
  const parts = Object.entries(meshes());
  const chunks = [];
  const bufferViews = [];
  const accessors = [];
  let offset = 0;
  const add = (typed, target) => {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, target });
    chunks.push(bytes);
    offset += bytes.length;
    const pad = (4 - (offset % 4)) % 4;
    if (pad) {
      chunks.push(Buffer.alloc(pad));
      offset += pad;
    }
    return bufferViews.length - 1;
  };
  const gltfMeshes = parts.map(([name, m]) => {
    const pos = Float32Array.from(m.positions);
    const min = [0, 1, 2].map((k) => Math.min(...m.positions.filter((_, i) => i % 3 === k)));
    const max = [0, 1, 2].map((k) => Math.max(...m.positions.filter((_, i) => i % 3 === k)));
    accessors.push({ bufferView: add(pos, 34962), componentType: 5126, count: pos.length / 3, type: "VEC3", min, max });
    const position = accessors.length - 1;
    accessors.push({ bufferView: add(Float32Array.from(m.normals), 34962), componentType: 5126, count: pos.length / 3, type: "VEC3" });
    const normal = accessors.length - 1;
    accessors.push({ bufferView: add(Uint16Array.from(m.indices), 34963), componentType: 5123, count: m.indices.length, type: "SCALAR" });
    return { name, primitives: [{ attributes: { POSITION: position, NORMAL: normal }, indices: accessors.length - 1, material: 0 }] };
  });
  const json = {
    asset: { version: "2.0", generator: "Quorvelle crate builder" },
    scene: 0,
    scenes: [{ nodes: parts.map((_, i) => i) }],
    nodes: parts.map(([name], i) => ({ name, mesh: i })),
    meshes: gltfMeshes,
    materials: [{ name: "crate_C", pbrMetallicRoughness: { baseColorFactor: [0.17, 0.17, 0.18, 1], metallicFactor: 0, roughnessFactor: 0.5 } }],
    buffers: [{ byteLength: offset }],
    bufferViews,
    accessors,
  };
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const bin = Buffer.concat(chunks);
  const header = Buffer.alloc(12);
  header.write("glTF", 0, "ascii");
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  const chunkHead = (len, type) => {
    const b = Buffer.alloc(8);
    b.writeUInt32LE(len, 0);
    b.write(type, 4, "ascii");
    return b;
  };
  return Buffer.concat([header, chunkHead(text.length, "JSON"), text, chunkHead(bin.length, "BIN\0"), bin]);
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const out = process.argv[2] ?? "crate.glb";
  fs.writeFileSync(out, crateModel());
}
