import { afterEach, describe, expect, it, vi } from "vitest";
import * as THREE from "three";
// @ts-expect-error: a plain script without type declarations
import { crateModel } from "../../../../scripts/crateModel.mjs";
import { createScene } from "./scene";
import { content } from "./laws";

const bytesOf = (b: Uint8Array) => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;

/** A renderer that draws nothing and records what it was asked. */
function stubRenderer() {
  return {
    shadowMap: { enabled: false, type: 0 },
    setRenderTarget() {},
    render() {},
    compile() {},
    setPixelRatio() {},
    setSize() {},
    dispose: vi.fn(),
    forceContextLoss: vi.fn(),
  } as unknown as THREE.WebGLRenderer;
}

async function scene(model: ArrayBuffer = bytesOf(crateModel()), rung: "medium" | "low" = "medium") {
  let built: THREE.Scene | null = null;
  const renderer = stubRenderer();
  const handle = await createScene(document.createElement("canvas"), { rung }, { makeRenderer: () => renderer, loadModel: async () => model, onBuilt: (s) => (built = s) });
  return { handle, renderer, built: built! };
}

afterEach(() => vi.restoreAllMocks());

describe("the 3D stage", () => {
  it("refuses a model without meshes", async () => {
    const json = Buffer.from(JSON.stringify({ asset: { version: "2.0" }, scene: 0, scenes: [{ nodes: [] }] }).padEnd(64, " "));
    const head = Buffer.alloc(20);
    head.write("glTF", 0, "ascii");
    head.writeUInt32LE(2, 4);
    head.writeUInt32LE(20 + json.length, 8);
    head.writeUInt32LE(json.length, 12);
    head.write("JSON", 16, "ascii");
    await expect(scene(bytesOf(Buffer.concat([head, json])))).rejects.toThrow("crate model unreadable");
  });

  it("steps down mid-spin hiding only crates still to come", async () => {
    const { handle, built } = await scene();
    handle.resize(1280, 720, 1, 360, 236);
    const crates = built.children.find((o) => (o as THREE.InstancedMesh).isInstancedMesh) as THREE.InstancedMesh;
    const visible = () => {
      const m = new THREE.Matrix4();
      return Array.from({ length: 40 }, (_, i) => (crates.getMatrixAt(i, m), m.determinant() !== 0));
    };
    const t = 0.9;
    handle.frame(t, 1 / 60);
    const before = visible();
    handle.setRung("low", t);
    handle.frame(t, 1 / 60);
    const after = visible();
    const swarm = content().swarm;
    swarm.forEach((c, i) => {
      if (before[i]) expect(after[i]).toBe(true);
      if (t < c.entry - 0.05) expect(before[i]).toBe(false);
    });
    expect(handle.rung).toBe("low");
    handle.dispose();
  });

  it("frees every geometry and texture it made, and the renderer", async () => {
    const geometries = vi.spyOn(THREE.BufferGeometry.prototype, "dispose");
    const textures = vi.spyOn(THREE.Texture.prototype, "dispose");
    const { handle, renderer, built } = await scene(undefined, "low");
    handle.still(0.4);
    const madeGeometries = new Set<THREE.BufferGeometry>();
    const madeTextures = new Set<THREE.Texture>();
    built.traverse((o) => {
      const mesh = o as THREE.Mesh;
      if (mesh.geometry) madeGeometries.add(mesh.geometry);
      const mats = mesh.material ? (Array.isArray(mesh.material) ? mesh.material : [mesh.material]) : [];
      for (const m of mats) for (const v of Object.values(m)) if (v && (v as THREE.Texture).isTexture) madeTextures.add(v as THREE.Texture);
    });
    expect(madeTextures.size).toBeGreaterThanOrEqual(2);
    geometries.mockClear();
    textures.mockClear();
    handle.dispose();
    const freedGeometries = new Set(geometries.mock.contexts);
    const freedTextures = new Set(textures.mock.contexts);
    for (const g of madeGeometries) expect(freedGeometries.has(g)).toBe(true);
    for (const x of madeTextures) expect(freedTextures.has(x)).toBe(true);
    expect(renderer.dispose).toHaveBeenCalledTimes(1);
    expect(renderer.forceContextLoss).toHaveBeenCalledTimes(1);
  });
});
