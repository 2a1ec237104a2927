// The Crate Dig stage in three.js: a dark theatre with a plank floor, velvet
// curtains and a valance, one spotlight with a visible beam, haze and dust,
// a swarm of crates around a hero crate that lands and lets a project file
// rise. Loaded on demand by the cinematic. Every motion comes from `laws`;
// only the dust is simulated, in replayable fixed steps.

import * as THREE from "three";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { mergeGeometries } from "three/addons/utils/BufferGeometryUtils.js";
import { RoomEnvironment } from "three/addons/environments/RoomEnvironment.js";
import { clamp01, outCubic, RUNGS, smoothstep, type Rung, type SceneHandle, type SceneOptions } from "../show";
import { Dust } from "./dust";
import { cameraAt, content, fieldOfView, heroPose, inOutCubic, keptCrates, landingTurn, shakeAmount, shakeNoise, subFrames, swarmPose, T, trailShare, type Plank, type Pose } from "./laws";

export const MODEL_URL = "/assets/crate-Bk7NqwUw.glb";
const BACKGROUND = "#0e0e10";
const TAN16 = Math.tan((16 * Math.PI) / 180);
const SPOT_POS = new THREE.Vector3(0, 11, 0.4);
const FILE_W = 0.918;
const FILE_H = 1.2068;
const END_CAMERA = cameraAt(T.end);

/** What the scene needs from outside; tests replace the renderer and the model. */
export interface SceneDeps {
  makeRenderer?: (canvas: HTMLCanvasElement, preserve: boolean) => THREE.WebGLRenderer;
  loadModel?: () => Promise<ArrayBuffer>;
  /** Sees the scene graph once built (tests count what it holds). */
  onBuilt?: (scene: THREE.Scene) => void;
}

const defaultRenderer = (canvas: HTMLCanvasElement, preserve: boolean) =>
  new THREE.WebGLRenderer({ canvas, antialias: true, powerPreference: "high-performance", preserveDrawingBuffer: preserve });

async function fetchModel(): Promise<ArrayBuffer> {
  const r = await fetch(MODEL_URL);
  if (!r.ok) throw new Error("crate model unreadable");
  return r.arrayBuffer();
}

/** The crate's meshes merged into one geometry (positions and normals, in world placement), a quarter turn about the vertical. */
export async function crateGeometry(bytes: ArrayBuffer): Promise<THREE.BufferGeometry> {
  let gltf;
  try {
    gltf = await new GLTFLoader().parseAsync(bytes, "");
  } catch {
    throw new Error("crate model unreadable");
  }
  const parts: THREE.BufferGeometry[] = [];
  gltf.scene.updateMatrixWorld(true);
  gltf.scene.traverse((o) => {
    const mesh = o as THREE.Mesh;
    if (!mesh.isMesh) return;
    const src = mesh.geometry;
    const g = new THREE.BufferGeometry();
    g.setAttribute("position", src.getAttribute("position").clone());
    const normal = src.getAttribute("normal");
    if (normal) g.setAttribute("normal", normal.clone());
    let part = src.index ? g.setIndex(src.index.clone()).toNonIndexed() : g;
    if (part !== g) g.dispose();
    part.applyMatrix4(mesh.matrixWorld);
    if (!normal) part.computeVertexNormals();
    parts.push(part);
    part = part as THREE.BufferGeometry;
    src.dispose();
    (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).forEach((m) => m.dispose());
  });
  if (parts.length === 0) throw new Error("crate model unreadable");
  const merged = mergeGeometries(parts);
  parts.forEach((p) => p.dispose());
  if (!merged) throw new Error("crate model unreadable");
  merged.rotateY(Math.PI / 2);
  return merged;
}

// ---- Textures drawn on canvases ----

function canvas2d(size: number): { canvas: HTMLCanvasElement; g: CanvasRenderingContext2D | null } {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  let g: CanvasRenderingContext2D | null = null;
  try {
    g = canvas.getContext("2d");
  } catch {
    g = null;
  }
  return { canvas, g };
}

function plankTexture(planks: Plank[]): THREE.CanvasTexture {
  const { canvas, g } = canvas2d(1024);
  if (g) {
    const h = 1024 / planks.length;
    planks.forEach((p, i) => {
      const y = i * h;
      g.fillStyle = `rgb(${p.level},${p.level},${p.level + 1})`;
      g.fillRect(0, y, 1024, h);
      for (const s of p.scuffs) {
        g.fillStyle = "rgba(0,0,0,0.12)";
        g.fillRect(0, y + s * h, 1024, 3);
      }
      for (const s of p.grain) {
        const l = p.level + s.delta;
        g.strokeStyle = `rgb(${l},${l},${l})`;
        g.lineWidth = 1;
        g.beginPath();
        g.moveTo(s.x * 1024, y + 2 + s.y * (h - 4));
        g.lineTo(s.x * 1024 + s.length, y + 2 + s.y * (h - 4));
        g.stroke();
      }
      g.fillStyle = "rgb(18,18,19)";
      g.fillRect(0, y, 1024, 2);
      g.fillRect(((i * 389) % 1024) | 0, y, 2, h);
    });
  }
  const tex = new THREE.CanvasTexture(canvas);
  tex.wrapS = tex.wrapT = THREE.RepeatWrapping;
  tex.repeat.set(11, 11);
  tex.colorSpace = THREE.SRGBColorSpace;
  tex.anisotropy = 8;
  return tex;
}

const CLIPS: [number, number, string][] = [
  [0, 1, "#2ec4b6"],
  [0, 2, "#2ec4b6"],
  [1, 2, "#e0479e"],
  [1, 3, "#f08a7e"],
  [2, 3, "#8b5cf6"],
  [0, 4, "#5eead4"],
  [1, 4, "#f08a7e"],
  [2, 5, "#8b5cf6"],
  [2, 6, "#b4a7f5"],
];

/** A clip colour moved 22 % toward the body and desaturated to 72 %. */
function clipColour(hex: string): string {
  const c = new THREE.Color(hex);
  const hsl = { h: 0, s: 0, l: 0 };
  c.getHSL(hsl);
  c.setHSL(hsl.h, hsl.s * 0.72, hsl.l);
  c.lerp(new THREE.Color("#1C1C1F"), 0.22);
  return `#${c.getHexString()}`;
}

function fileTexture(): THREE.CanvasTexture {
  const { canvas, g } = canvas2d(1024);
  if (g) {
    const w = 1024 * (FILE_W / FILE_H);
    const x0 = (1024 - w) / 2;
    g.fillStyle = "#1C1C1F";
    g.fillRect(0, 0, 1024, 1024);
    g.strokeStyle = "#3a3a40";
    g.lineWidth = 10;
    g.strokeRect(x0 + 20, 20, w - 40, 984);
    // The folded corner's shadow.
    const grad = g.createLinearGradient(x0 + w - 180, 0, x0 + w, 180);
    grad.addColorStop(0, "rgba(0,0,0,0.45)");
    grad.addColorStop(1, "rgba(0,0,0,0)");
    g.fillStyle = grad;
    g.fillRect(x0 + w - 260, 0, 260, 260);
    const colW = (w - 160) / 3;
    const rowH = 110;
    g.font = "bold 44px sans-serif";
    g.fillStyle = "#55555c";
    ["A", "B", "C"].forEach((l, i) => g.fillText(l, x0 + 80 + i * colW + colW / 2 - 14, 230));
    for (const [col, row, colour] of CLIPS) {
      g.fillStyle = clipColour(colour);
      g.fillRect(x0 + 80 + col * colW + 8, 260 + (row - 1) * rowH, colW - 16, rowH - 20);
    }
  }
  const tex = new THREE.CanvasTexture(canvas);
  tex.colorSpace = THREE.SRGBColorSpace;
  return tex;
}

/** The project file: a thin card with a cut corner, rounded corners and a bevel, its UVs over its face. */
function fileGeometry(): THREE.BufferGeometry {
  const w = FILE_W;
  const h = FILE_H;
  const r = 0.04;
  const cut = 0.2;
  const s = new THREE.Shape();
  s.moveTo(-w / 2 + r, -h / 2);
  s.lineTo(w / 2 - r, -h / 2);
  s.quadraticCurveTo(w / 2, -h / 2, w / 2, -h / 2 + r);
  s.lineTo(w / 2, h / 2 - cut);
  s.lineTo(w / 2 - cut, h / 2);
  s.lineTo(-w / 2 + r, h / 2);
  s.quadraticCurveTo(-w / 2, h / 2, -w / 2, h / 2 - r);
  s.lineTo(-w / 2, -h / 2 + r);
  s.quadraticCurveTo(-w / 2, -h / 2, -w / 2 + r, -h / 2);
  const geo = new THREE.ExtrudeGeometry(s, { depth: 0.018, bevelEnabled: true, bevelThickness: 0.006, bevelSize: 0.006, bevelSegments: 2, curveSegments: 6 });
  geo.translate(0, 0, -0.009);
  const pos = geo.getAttribute("position");
  const uv = geo.getAttribute("uv");
  for (let i = 0; i < pos.count; i++) uv.setXY(i, (pos.getX(i) + h / 2) / h, (pos.getY(i) + h / 2) / h);
  return geo;
}

// ---- Shaders ----

const VELVET = { color: "#1c1b21", roughness: 0.92, sheen: 1, sheenColor: new THREE.Color("#62626e"), sheenRoughness: 0.42, side: THREE.DoubleSide };

/** Curtains shaped on the graphics card: folds, and an inner edge that opens to a tied-back profile. */
function curtainMaterial(side: number, uOpen: { value: number }): THREE.MeshPhysicalMaterial {
  const m = new THREE.MeshPhysicalMaterial(VELVET);
  m.onBeforeCompile = (shader) => {
    shader.uniforms.uOpen = uOpen;
    shader.uniforms.uSide = { value: side };
    shader.vertexShader = shader.vertexShader
      .replace(
        "#include <common>",
        `#include <common>
uniform float uOpen;
uniform float uSide;
float innerEdge(float y) {
  float closed = mix(0.05, 0.004, y / 8.2);
  float open = y < 2.1 ? mix(3.75, 4.15, y / 2.1) : mix(4.15, 3.05, (y - 2.1) / 6.1);
  return mix(closed, open, uOpen);
}
vec3 curtainAt(vec2 q) {
  float y = q.y * 8.2;
  float inner = innerEdge(y);
  float x = mix(7.6, inner, q.x);
  float gather = 1.0 + 0.9 * uOpen * exp(-pow((y - 2.1) / 1.6, 2.0));
  float z = 2.4 + 0.115 * gather * sin(q.x * 13.0 * 6.2831853);
  return vec3(uSide * x, y, z);
}`,
      )
      .replace(
        "#include <beginnormal_vertex>",
        `vec3 cp = curtainAt(uv);
vec3 cdu = curtainAt(uv + vec2(0.002, 0.0)) - cp;
vec3 cdv = curtainAt(uv + vec2(0.0, 0.002)) - cp;
vec3 objectNormal = normalize(cross(cdu, cdv)) * uSide;
#ifdef USE_TANGENT
vec3 objectTangent = vec3(tangent.xyz);
#endif`,
      )
      .replace("#include <begin_vertex>", "vec3 transformed = cp;");
  };
  return m;
}

/** The crate's finish: dark, soft sheen, and a cool rim on faces turned up and on sharp edges. */
function crateMaterial(rim: { dir: { value: THREE.Vector3 } }): THREE.MeshPhysicalMaterial {
  const m = new THREE.MeshPhysicalMaterial({ color: "#2B2B2D", roughness: 0.5, sheen: 1, sheenColor: new THREE.Color(0.25, 0.25, 0.25) });
  m.onBeforeCompile = (shader) => {
    shader.uniforms.uRimDir = rim.dir;
    shader.uniforms.uRimColor = { value: new THREE.Color("#6E7BFF") };
    shader.fragmentShader = shader.fragmentShader
      .replace("#include <common>", "#include <common>\nuniform vec3 uRimDir;\nuniform vec3 uRimColor;")
      .replace(
        "#include <opaque_fragment>",
        `{
  vec3 rn = normalize(normal);
  float up = smoothstep(0.25, 0.7, rn.y);
  float edge = smoothstep(0.02, 0.16, length(fwidth(rn)));
  float gate = max(up, edge);
  outgoingLight += uRimColor * 9.0 * max(dot(rn, uRimDir), 0.0) * gate * diffuseColor.rgb * RECIPROCAL_PI;
}
#include <opaque_fragment>`,
      );
  };
  return m;
}

const CONE_LIGHT = `
uniform vec3 uSpotPos;
uniform float uCosOuter;
uniform float uCosInner;
uniform float uSpot;
float coneLight(vec3 p) {
  vec3 d = p - uSpotPos;
  float dist = length(d);
  float c = dot(d / dist, normalize(vec3(0.0, 0.0, 0.0) - uSpotPos));
  return smoothstep(uCosOuter, uCosInner, c) * uSpot / 560.0 * 121.0 / (dist * dist);
}`;

const NOISE = `
float hash3(vec3 p) { return fract(sin(dot(p, vec3(127.1, 311.7, 74.7))) * 43758.5453); }
float vnoise(vec3 p) {
  vec3 i = floor(p); vec3 f = fract(p); f = f * f * (3.0 - 2.0 * f);
  return mix(mix(mix(hash3(i), hash3(i + vec3(1,0,0)), f.x), mix(hash3(i + vec3(0,1,0)), hash3(i + vec3(1,1,0)), f.x), f.y),
             mix(mix(hash3(i + vec3(0,0,1)), hash3(i + vec3(1,0,1)), f.x), mix(hash3(i + vec3(0,1,1)), hash3(i + vec3(1,1,1)), f.x), f.y), f.z);
}`;

export async function createScene(canvas: HTMLCanvasElement, options: SceneOptions, deps: SceneDeps = {}): Promise<SceneHandle> {
  const bytes = await (deps.loadModel ?? fetchModel)();
  const crateGeo = await crateGeometry(bytes);
  const renderer = (deps.makeRenderer ?? defaultRenderer)(canvas, options.preserve ?? false);
  const onLost = (e: Event) => {
    e.preventDefault();
    options.onContextLost?.();
  };
  canvas.addEventListener("webglcontextlost", onLost);
  let rung: Rung = options.rung;
  let spec = RUNGS[rung];
  renderer.outputColorSpace = THREE.SRGBColorSpace;
  renderer.toneMapping = THREE.AgXToneMapping;
  renderer.shadowMap.enabled = spec.shadowMap > 0;
  renderer.shadowMap.type = THREE.PCFShadowMap;
  renderer.autoClear = true;

  const seeded = content();
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(BACKGROUND);
  const fog = new THREE.FogExp2(BACKGROUND, 0.035);
  scene.fog = fog;
  let envTexture: THREE.Texture | null = null;
  if (typeof (renderer as { capabilities?: unknown }).capabilities === "object") {
    const pmrem = new THREE.PMREMGenerator(renderer);
    const room = new RoomEnvironment();
    envTexture = pmrem.fromScene(room, 0.04).texture;
    room.traverse((o) => (o as THREE.Mesh).geometry?.dispose());
    pmrem.dispose();
    scene.environment = envTexture;
    scene.environmentIntensity = 0.08;
  }
  const camera = new THREE.PerspectiveCamera(32, 16 / 9, 0.1, 200);

  // Lights: the spotlight from above; the rim lives in the crates' own shading.
  const spot = new THREE.SpotLight("#ffffff", 520, 0, 0.16, 0.55, 2);
  spot.position.copy(SPOT_POS);
  spot.target.position.set(0, 0, 0);
  spot.shadow.radius = 6;
  spot.shadow.bias = -0.0004;
  spot.shadow.normalBias = 0.02;
  spot.shadow.camera.near = 3;
  spot.shadow.camera.far = 16;
  const applyShadows = () => {
    spot.castShadow = spec.shadowMap > 0;
    if (spec.shadowMap > 0) spot.shadow.mapSize.set(spec.shadowMap, spec.shadowMap);
    spot.shadow.map?.dispose();
    spot.shadow.map = null;
  };
  applyShadows();
  scene.add(spot, spot.target);
  const azimuth = (150 * Math.PI) / 180;
  const elevation = (22 * Math.PI) / 180;
  const rimWorld = new THREE.Vector3(Math.sin(azimuth) * Math.cos(elevation), Math.sin(elevation), Math.cos(azimuth) * Math.cos(elevation)).multiplyScalar(3.2).add(new THREE.Vector3(0, 0.3, 0));
  const rim = { dir: { value: new THREE.Vector3() } };

  // Floor.
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(90, 90).rotateX(-Math.PI / 2), new THREE.MeshStandardMaterial({ map: plankTexture(seeded.planks), roughness: 0.42 }));
  floor.position.z = -20;
  floor.receiveShadow = true;
  scene.add(floor);

  // Curtains and valance.
  const uOpen = { value: 0 };
  const curtains = [-1, 1].map((side) => {
    const m = new THREE.Mesh(new THREE.PlaneGeometry(1, 1, spec.curtain[0] / 2, spec.curtain[1]), curtainMaterial(side, uOpen));
    m.frustumCulled = false;
    m.receiveShadow = true;
    scene.add(m);
    return m;
  });
  const valanceGeo = new THREE.PlaneGeometry(18, 1, 420, 8);
  {
    const p = valanceGeo.getAttribute("position");
    for (let i = 0; i < p.count; i++) {
      const x = p.getX(i);
      const v = p.getY(i) + 0.5;
      const u = (x + 9) / 18;
      const bottom = 4.75 - 0.32 * Math.sin(Math.PI * ((u * 3) % 1));
      p.setXYZ(i, x, bottom + (6.95 - bottom) * v, 2.75 + 0.05 * Math.sin(u * 70 * Math.PI * 2));
    }
    valanceGeo.computeVertexNormals();
  }
  const valance = new THREE.Mesh(valanceGeo, new THREE.MeshPhysicalMaterial(VELVET));
  scene.add(valance);

  // The beam and the dust caught in it.
  const beamUniforms = { uStrength: { value: 0.13 }, uColor: { value: new THREE.Color("#e8eaff") } };
  const beam = new THREE.Mesh(
    new THREE.CylinderGeometry(0.12, Math.tan(0.3) * 11 * 1.02, 11.05, 96, 64, true).translate(0, -11.05 / 2, 0),
    new THREE.ShaderMaterial({
      uniforms: beamUniforms,
      vertexShader: `varying vec3 vN; varying vec3 vView; varying float vAlong;
void main() { vec4 mv = modelViewMatrix * vec4(position, 1.0); vN = normalize(normalMatrix * normal); vView = normalize(-mv.xyz); vAlong = uv.y; gl_Position = projectionMatrix * mv; }`,
      fragmentShader: `uniform float uStrength; uniform vec3 uColor; varying vec3 vN; varying vec3 vView; varying float vAlong;
void main() { float edge = pow(1.0 - abs(dot(normalize(vN), normalize(vView))), 3.0); float along = (0.35 + 0.65 * vAlong) * smoothstep(0.0, 0.08, vAlong);
gl_FragColor = vec4(uColor * uStrength * (0.04 + edge) * along, 1.0); }`,
      transparent: true,
      depthWrite: false,
      blending: THREE.AdditiveBlending,
      side: THREE.DoubleSide,
    }),
  );
  beam.position.copy(SPOT_POS);
  scene.add(beam);
  const beamDust = new THREE.Points(
    new THREE.BufferGeometry().setAttribute("position", new THREE.BufferAttribute(seeded.beamDust, 3)),
    new THREE.PointsMaterial({ size: 0.03, transparent: true, opacity: 0.35, blending: THREE.AdditiveBlending, depthWrite: false }),
  );
  scene.add(beamDust);

  // Haze: six upright sheets facing the audience.
  const coneUniforms = { uSpotPos: { value: SPOT_POS.clone() }, uCosOuter: { value: Math.cos(0.3) }, uCosInner: { value: Math.cos(0.3 * 0.45) }, uSpot: { value: 520 } };
  const hazeUniforms = { ...coneUniforms, uTime: { value: 0 }, uTurn: { value: 0 } };
  const hazeMat = new THREE.ShaderMaterial({
    uniforms: hazeUniforms,
    vertexShader: `varying vec3 vWorld; void main() { vec4 w = modelMatrix * vec4(position, 1.0); vWorld = w.xyz; gl_Position = projectionMatrix * viewMatrix * w; }`,
    fragmentShader: `${CONE_LIGHT}${NOISE}
uniform float uTime; uniform float uTurn; varying vec3 vWorld;
void main() {
  float c = cos(uTurn), s = sin(uTurn);
  vec3 q = vec3(c * vWorld.x - s * vWorld.z, vWorld.y, s * vWorld.x + c * vWorld.z) * 0.35 + vec3(uTime * 0.05, -uTime * 0.02, 0.0);
  float n = 0.5 * vnoise(q) + 0.3 * vnoise(q * 2.03) + 0.2 * vnoise(q * 4.1);
  float density = n * (0.6 + 1.6 * exp(-vWorld.y / 1.4)) * smoothstep(0.0, 0.5, vWorld.y);
  gl_FragColor = vec4(vec3(0.9, 0.92, 1.0) * density * coneLight(vWorld) * 0.012, 1.0);
}`,
    transparent: true,
    depthWrite: false,
    blending: THREE.AdditiveBlending,
    side: THREE.DoubleSide,
  });
  const hazeGeo = new THREE.PlaneGeometry(34, 16);
  for (const z of [-7.5, -5, -2.8, -0.8, 1, 2.6]) {
    const sheet = new THREE.Mesh(hazeGeo, hazeMat);
    sheet.position.set(0, 7.5, z);
    sheet.renderOrder = 2;
    scene.add(sheet);
  }

  // Crates: the swarm and the hero, one instanced mesh.
  const swarm = seeded.swarm;
  const HERO_INDEX = swarm.length;
  const crates = new THREE.InstancedMesh(crateGeo, crateMaterial(rim), swarm.length + 1);
  crates.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  crates.castShadow = true;
  crates.receiveShadow = true;
  crates.frustumCulled = false;
  scene.add(crates);
  let kept = keptCrates(swarm, spec.crates, 0);

  // The project file.
  const fileTex = fileTexture();
  const file = new THREE.Mesh(fileGeometry(), new THREE.MeshStandardMaterial({ color: "#000000", emissive: "#ffffff", emissiveMap: fileTex, emissiveIntensity: 0.9, roughness: 0.6 }));
  file.castShadow = false;
  scene.add(file);

  // Dust motes.
  let dust = new Dust(spec.dust, swarm);
  const dustUniforms = { ...coneUniforms, uScale: { value: 1 } };
  const dustGeo = new THREE.BufferGeometry();
  const dustMat = new THREE.ShaderMaterial({
    uniforms: dustUniforms,
    vertexShader: `${CONE_LIGHT}
attribute float aBright; attribute float aAge; uniform float uScale; varying float vAlpha;
void main() {
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  float depth = max(0.3, -mv.z);
  float born = aAge < 0.0 ? 0.0 : clamp(aAge / 0.12, 0.0, 1.0);
  gl_PointSize = born * uScale * (2.0 + 14.0 / depth);
  vAlpha = aBright * born * coneLight(position) * clamp(depth / 4.0, 0.15, 1.0) * 0.6;
  gl_Position = projectionMatrix * mv;
}`,
    fragmentShader: `varying float vAlpha; void main() { vec2 d = gl_PointCoord - 0.5; float a = smoothstep(0.5, 0.0, length(d)); gl_FragColor = vec4(vec3(1.0, 0.98, 0.94) * a * vAlpha, 1.0); }`,
    transparent: true,
    depthWrite: false,
    blending: THREE.AdditiveBlending,
  });
  const dustPoints = new THREE.Points(dustGeo, dustMat);
  dustPoints.frustumCulled = false;
  scene.add(dustPoints);
  const bindDust = () => {
    dustGeo.setAttribute("position", new THREE.BufferAttribute(dust.position, 3).setUsage(THREE.DynamicDrawUsage));
    dustGeo.setAttribute("aBright", new THREE.BufferAttribute(dust.brightness, 1));
    dustGeo.setAttribute("aAge", new THREE.BufferAttribute(dust.age, 1).setUsage(THREE.DynamicDrawUsage));
  };
  bindDust();

  // Post: the frame, the trail or the still's average, and the film finish.
  const quadScene = new THREE.Scene();
  const quadCam = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
  const quadGeo = new THREE.PlaneGeometry(2, 2);
  const blendMat = new THREE.ShaderMaterial({
    uniforms: { uA: { value: null }, uB: { value: null }, uMix: { value: 0 } },
    vertexShader: "varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }",
    fragmentShader: "uniform sampler2D uA; uniform sampler2D uB; uniform float uMix; varying vec2 vUv; void main() { gl_FragColor = mix(texture2D(uA, vUv), texture2D(uB, vUv), uMix); }",
    depthTest: false,
    depthWrite: false,
    toneMapped: false,
  });
  const finishMat = new THREE.ShaderMaterial({
    uniforms: { uImage: { value: null }, uGrain: { value: 0 }, uAspect: { value: 16 / 9 } },
    vertexShader: "varying vec2 vUv; void main() { vUv = uv; gl_Position = vec4(position.xy, 0.0, 1.0); }",
    fragmentShader: `uniform sampler2D uImage; uniform float uGrain; uniform float uAspect; varying vec2 vUv;
float h(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233)) + uGrain) * 43758.5453); }
void main() {
  vec4 c = texture2D(uImage, vUv);
  vec2 d = (vUv - vec2(0.5, 0.54)) * vec2(uAspect, 1.0) / vec2(uAspect * 0.62, 0.62);
  float vig = 1.0 - 0.55 * smoothstep(0.55, 1.35, length(d));
  c.rgb *= vig;
  c.rgb *= 1.0 + (h(gl_FragCoord.xy) - 0.5) * 0.04;
  gl_FragColor = c;
  #include <tonemapping_fragment>
  #include <colorspace_fragment>
}`,
    depthTest: false,
    depthWrite: false,
  });
  const quad = new THREE.Mesh(quadGeo, blendMat);
  quad.frustumCulled = false;
  quadScene.add(quad);
  const target = () => new THREE.WebGLRenderTarget(1, 1, { type: THREE.HalfFloatType, depthBuffer: true, samples: 0 });
  const rtFrame = target();
  let rtA = target();
  let rtB = target();
  let hasPrev = false;

  const size = { w: 1, h: 1, ratio: 1, centre: 0.5, filePx: 236 };
  const hover = new THREE.Vector3(0, 3.6, 0.4);
  let fileScale = 1;
  const tmpM = new THREE.Matrix4();
  const tmpQ = new THREE.Quaternion();
  const tmpP = new THREE.Vector3();
  const tmpS = new THREE.Vector3();
  const hidden = new THREE.Matrix4().makeScale(0, 0, 0);
  let frameCount = 0;

  const place = (i: number, pose: Pose | null) => {
    if (!pose || !pose.visible) {
      crates.setMatrixAt(i, hidden);
      return;
    }
    tmpP.set(...pose.position);
    tmpQ.set(...pose.rotation);
    tmpS.setScalar(pose.scale);
    crates.setMatrixAt(i, tmpM.compose(tmpP, tmpQ, tmpS));
  };

  /** Sets every object to show time t. */
  const pose = (t: number) => {
    const cam = cameraAt(t);
    camera.position.set(...cam.position);
    camera.up.set(0, 1, 0);
    camera.lookAt(...cam.target);
    camera.fov = fieldOfView(t);
    const amount = shakeAmount(t);
    if (amount > 0) {
      const upp = (22 * TAN16) / Math.max(1, size.h);
      camera.translateX(amount * 4 * upp * shakeNoise(t, 3));
      camera.translateY(amount * 4 * upp * shakeNoise(t, 5));
      camera.rotateZ(amount * 0.35 * (Math.PI / 180) * shakeNoise(t, 9));
    }
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld();
    rim.dir.value.copy(rimWorld).normalize().transformDirection(camera.matrixWorldInverse);

    // Spotlight, beam and fog.
    const tighten = smoothstep(T.tightenFrom, T.tightenTo, t);
    let angle = 0.16 + (0.3 - 0.16) * inOutCubic(clamp01((t - 0.15) / 1.1));
    angle *= 1 - 0.12 * smoothstep(3, 5.5, t);
    angle += (0.2 - angle) * tighten;
    spot.angle = angle;
    spot.intensity = 520 + 40 * tighten;
    coneUniforms.uCosOuter.value = Math.cos(angle);
    coneUniforms.uCosInner.value = Math.cos(angle * (1 - 0.55));
    coneUniforms.uSpot.value = spot.intensity;
    const spread = (Math.tan(angle) / Math.tan(0.3)) * (1 + 0.03 * tighten);
    beam.scale.set(spread, 1, spread);
    beamUniforms.uStrength.value = 0.13 - 0.05 * tighten;
    beamDust.scale.set(spread, 1, spread);
    beamDust.rotation.y = 0.55 * landingTurn(t);
    fog.density = 0.035 + (0.058 - 0.035) * smoothstep(5.5, 7, t) + (0.075 - 0.058) * smoothstep(6.9, 8.1, t);
    hazeUniforms.uTime.value = t;
    hazeUniforms.uTurn.value = 0.12 * landingTurn(t);
    uOpen.value = inOutCubic(clamp01((t - T.curtainsFrom) / (T.curtainsTo - T.curtainsFrom)));

    // Crates.
    for (let i = 0; i < swarm.length; i++) place(i, kept.has(i) ? swarmPose(swarm[i]!, t, camera.position.z) : null);
    const hero = heroPose(t);
    place(HERO_INDEX, hero);
    crates.instanceMatrix.needsUpdate = true;

    // The file rises out of the landed crate and hovers where the overlay frames it.
    const f = clamp01((t - T.riseFrom) / (T.riseTo - T.riseFrom));
    file.visible = t >= T.riseFrom;
    if (file.visible) {
      const curve = 1 + 2.2 * (f - 1) ** 3 + 1.2 * (f - 1) ** 2;
      const start = new THREE.Vector3(hero.position[0], hero.position[1] + 0.15 * hero.scale, hero.position[2]);
      file.position.copy(start).lerp(hover, curve);
      file.scale.setScalar(fileScale * (0.55 + 0.45 * outCubic(Math.min(1, 1.6 * f))));
      file.rotation.set((-10 * Math.PI * outCubic(f)) / 180, 0, 0);
      const hv = clamp01((t - T.hoverFrom) / 0.9);
      if (hv > 0) {
        file.position.y += hv * 0.045 * Math.sin((2 * Math.PI * t) / 2.6);
        file.rotation.z += (hv * 2.2 * Math.PI * Math.sin((2 * Math.PI * t) / 3.4)) / 180;
        file.rotation.y += (hv * 7 * Math.PI * Math.sin((2 * Math.PI * t) / 4.8)) / 180;
      }
    }

    // Dust at t.
    dust.jump(t);
    (dustGeo.getAttribute("position") as THREE.BufferAttribute).needsUpdate = true;
    (dustGeo.getAttribute("aAge") as THREE.BufferAttribute).needsUpdate = true;
    dustUniforms.uScale.value = size.ratio * (size.h / 900);
  };

  const pass = (material: THREE.ShaderMaterial, to: THREE.WebGLRenderTarget | null) => {
    quad.material = material;
    renderer.setRenderTarget(to);
    renderer.render(quadScene, quadCam);
  };
  const blend = (a: THREE.Texture, b: THREE.Texture, mix: number, to: THREE.WebGLRenderTarget) => {
    blendMat.uniforms.uA!.value = a;
    blendMat.uniforms.uB!.value = b;
    blendMat.uniforms.uMix!.value = mix;
    pass(blendMat, to);
  };
  const finish = (image: THREE.Texture) => {
    frameCount++;
    finishMat.uniforms.uImage!.value = image;
    // The grain changes 30 times a second and alternates every frame.
    finishMat.uniforms.uGrain!.value = (Math.floor(performance.now() / (1000 / 30)) % 97) + (frameCount % 2) * 0.5;
    pass(finishMat, null);
  };
  const drawScene = (t: number, to: THREE.WebGLRenderTarget) => {
    pose(t);
    renderer.setRenderTarget(to);
    renderer.render(scene, camera);
  };

  const rebuildCurtains = () => {
    for (const c of curtains) {
      c.geometry.dispose();
      c.geometry = new THREE.PlaneGeometry(1, 1, spec.curtain[0] / 2, spec.curtain[1]);
    }
  };

  const resize = (width: number, height: number, pixelRatio: number, centreY: number, filePixels: number) => {
    Object.assign(size, { w: Math.max(1, width), h: Math.max(1, height), ratio: Math.min(pixelRatio, spec.pixelRatio), centre: centreY, filePx: filePixels });
    renderer.setPixelRatio(size.ratio);
    renderer.setSize(size.w, size.h, false);
    const bw = Math.max(1, Math.round(size.w * size.ratio));
    const bh = Math.max(1, Math.round(size.h * size.ratio));
    for (const rt of [rtFrame, rtA, rtB]) rt.setSize(bw, bh);
    hasPrev = false;
    camera.aspect = size.w / size.h;
    finishMat.uniforms.uAspect!.value = camera.aspect;
    // Where the file hovers: under the overlay's centre, on the plane z = 0.4, seen by the end camera.
    const end = new THREE.PerspectiveCamera(32, camera.aspect, 0.1, 200);
    end.position.set(...END_CAMERA.position);
    end.lookAt(...END_CAMERA.target);
    end.updateMatrixWorld();
    const ndcY = 1 - (2 * centreY) / size.h;
    const dir = new THREE.Vector3(0, ndcY, 0.5).unproject(end).sub(end.position).normalize();
    const k = (0.4 - end.position.z) / dir.z;
    hover.copy(end.position).addScaledVector(dir, k);
    const distance = end.position.distanceTo(hover);
    fileScale = ((filePixels / size.h) * 2 * distance * TAN16) / FILE_H;
  };

  renderer.setRenderTarget(rtFrame);
  pose(0);
  renderer.compile(scene, camera);
  renderer.compile(quadScene, quadCam);
  renderer.setRenderTarget(null);
  deps.onBuilt?.(scene);

  let disposed = false;
  const handle: SceneHandle = {
    get rung() {
      return rung;
    },
    resize,
    frame(t, dt) {
      drawScene(t, rtFrame);
      if (spec.trail && hasPrev) {
        blend(rtFrame.texture, rtA.texture, trailShare(subFrames(t), dt), rtB);
        [rtA, rtB] = [rtB, rtA];
      } else {
        blend(rtFrame.texture, rtFrame.texture, 0, rtA);
      }
      hasPrev = spec.trail;
      finish(rtA.texture);
    },
    still(t) {
      const n = subFrames(t);
      for (let k = 0; k < n; k++) {
        const at = t + (n > 1 ? (k / (n - 1) - 0.5) / 60 : 0);
        drawScene(at, rtFrame);
        // Running average: the k-th frame weighs 1 / (k + 1).
        blend(rtA.texture, rtFrame.texture, k === 0 ? 1 : 1 / (k + 1), rtB);
        [rtA, rtB] = [rtB, rtA];
      }
      hasPrev = false;
      finish(rtA.texture);
    },
    jump(t) {
      dust.jump(t);
      hasPrev = false;
    },
    setRung(next, t) {
      if (next === rung) return;
      const before = kept;
      rung = next;
      spec = RUNGS[rung];
      kept = keptCrates(swarm, spec.crates, t, before);
      renderer.shadowMap.enabled = spec.shadowMap > 0;
      applyShadows();
      scene.traverse((o) => {
        const m = (o as THREE.Mesh).material;
        if (m) (Array.isArray(m) ? m : [m]).forEach((x) => (x.needsUpdate = true));
      });
      dust = new Dust(spec.dust, swarm);
      bindDust();
      dust.jump(t);
      rebuildCurtains();
      resize(size.w, size.h, size.ratio === spec.pixelRatio ? size.ratio : Math.max(size.ratio, window.devicePixelRatio || 1), size.centre, size.filePx);
    },
    restart() {
      dust.reset();
      kept = keptCrates(swarm, spec.crates, 0);
      hasPrev = false;
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      canvas.removeEventListener("webglcontextlost", onLost);
      const textures = new Set<THREE.Texture>();
      const freeMaterial = (m: THREE.Material) => {
        for (const v of Object.values(m)) if (v && (v as THREE.Texture).isTexture) textures.add(v as THREE.Texture);
        m.dispose();
      };
      scene.traverse((o) => {
        const mesh = o as THREE.Mesh;
        mesh.geometry?.dispose();
        const m = mesh.material;
        if (m) (Array.isArray(m) ? m : [m]).forEach(freeMaterial);
      });
      spot.shadow.map?.dispose();
      crates.dispose();
      textures.forEach((x) => x.dispose());
      envTexture?.dispose();
      quadGeo.dispose();
      blendMat.dispose();
      finishMat.dispose();
      rtFrame.dispose();
      rtA.dispose();
      rtB.dispose();
      renderer.dispose();
      renderer.forceContextLoss?.();
    },
  };
  return handle;
}
