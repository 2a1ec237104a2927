// Synthesises the Crate Dig sounds: five short mono WAV files (24-bit,
// 48 kHz), their mixing settings, and the cinematic's soundtrack (stereo,
// 48 kHz, about 12 s), encoded to AAC with ffmpeg. Pure arithmetic with a
// seeded noise source, and ffmpeg in bit-exact mode, so every run writes the
// same bytes. Run directly, it writes the files into the folder it is given.

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const RATE = 48000;
export const SOUNDS_DIR = "sounds/crate-dig";
export const SOUNDTRACK_FILE = "assets/cinema-sfx-B_hFcCbZ.m4a";

/** The mixing settings the sound player reads; the player's own defaults are the same file. */
export const MIX = JSON.parse(fs.readFileSync(new URL("../src/components/crateDig/mix.json", import.meta.url), "utf8"));

/** A small seeded noise source (xorshift32), values in -1..1. */
function noise(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return (s / 4294967296) * 2 - 1;
  };
}

/** A one-pole low-pass over a signal, in place. */
function lowpass(x, hz) {
  const a = 1 - Math.exp((-2 * Math.PI * hz) / RATE);
  let y = 0;
  for (let i = 0; i < x.length; i++) x[i] = y += a * (x[i] - y);
  return x;
}

const frames = (seconds) => Math.round(seconds * RATE);
const env = (t, attack, decay) => (t < attack ? t / attack : Math.exp(-(t - attack) / decay));

function tick() {
  const n = noise(7);
  const x = new Float64Array(frames(0.03));
  for (let i = 0; i < x.length; i++) {
    const t = i / RATE;
    x[i] = (0.55 * Math.sin(2 * Math.PI * 2300 * t) + 0.45 * n()) * env(t, 0.0008, 0.006);
  }
  return x;
}

function open() {
  const x = new Float64Array(frames(0.26));
  for (let i = 0; i < x.length; i++) {
    const t = i / RATE;
    const f = 660 + 330 * Math.min(1, t / 0.05);
    x[i] = (0.6 * Math.sin(2 * Math.PI * f * t) + 0.25 * Math.sin(2 * Math.PI * 2 * f * t)) * env(t, 0.004, 0.07);
  }
  return x;
}

function spin() {
  const n = noise(11);
  const x = lowpass(
    Array.from({ length: frames(0.38) }, () => n()),
    1800,
  );
  const out = new Float64Array(x.length);
  for (let i = 0; i < x.length; i++) {
    const t = i / RATE;
    const swell = Math.sin(Math.PI * Math.min(1, t / 0.38)) ** 1.5;
    out[i] = 1.6 * x[i] * swell + 0.12 * Math.sin(2 * Math.PI * (180 + 240 * t) * t) * swell;
  }
  return out;
}

function land() {
  const n = noise(23);
  const x = new Float64Array(frames(0.46));
  let phase = 0;
  for (let i = 0; i < x.length; i++) {
    const t = i / RATE;
    phase += (2 * Math.PI * (52 + 90 * Math.exp(-t / 0.03))) / RATE;
    const body = Math.sin(phase) * env(t, 0.002, 0.12);
    const knock = n() * env(t, 0.0005, 0.012);
    x[i] = 0.85 * body + 0.35 * knock;
  }
  return x;
}

// The under-layer of the landing ships as half a second of silence: the mix
// keeps its slot so a later sound can fill it without a new player.
const landUnder = () => new Float64Array(frames(0.5));

/** A mono 24-bit PCM WAV file. */
export function wav24(samples) {
  const data = Buffer.alloc(samples.length * 3);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-8388608, Math.min(8388607, Math.round(Math.max(-1, Math.min(1, samples[i])) * 8388607)));
    data.writeIntLE(v, i * 3, 3);
  }
  const head = Buffer.alloc(44);
  head.write("RIFF", 0, "ascii");
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8, "ascii");
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 3, 28);
  head.writeUInt16LE(3, 32);
  head.writeUInt16LE(24, 34);
  head.write("data", 36, "ascii");
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

/** Every sound file of the player, by its path under the page's origin (without the leading "/"). */
export function crateDigSounds() {
  const files = new Map();
  const make = { tick, open, spin, land, "land-under": landUnder };
  for (const [name, f] of Object.entries(make)) files.set(`${SOUNDS_DIR}/${name}.wav`, wav24(f()));
  files.set(`${SOUNDS_DIR}/mix.json`, Buffer.from(`${JSON.stringify(MIX, null, 2)}\n`));
  return files;
}

// ---- The soundtrack ----------------------------------------------------

const smooth = (a, b, t) => {
  const x = Math.max(0, Math.min(1, (t - a) / (b - a)));
  return x * x * (3 - 2 * x);
};

/** Spin speed of the show (doubling every 0.75 s from 2 s to 5 s, slowing to rest at 6.9 s). */
function showSpeed(t) {
  if (t < 2) return 1;
  if (t < 5.5) return 2 ** ((Math.min(t, 5) - 2) / 0.75);
  const k = Math.exp(-1.4 / 0.35);
  return Math.max(0, (16 * (Math.exp(-(t - 5.5) / 0.35) - k)) / (1 - k));
}

/** The soundtrack as two channels of float samples, following the cinematic's show times. */
export function soundtrackSamples(seconds = 12) {
  const n = frames(seconds);
  const left = new Float64Array(n);
  const right = new Float64Array(n);
  const nl = noise(31);
  const nr = noise(37);
  // Curtains: a soft swish of filtered noise between 0.15 s and 1.15 s.
  const swishL = lowpass(Float64Array.from({ length: n }, () => nl()), 900);
  const swishR = lowpass(Float64Array.from({ length: n }, () => nr()), 900);
  // Whirl: brighter noise that follows the spin speed.
  const whirl = lowpass(Float64Array.from({ length: n }, noise(41)), 2400);
  let whirlPhase = 0;
  let thumpPhase = 0;
  const chord = [220, 277.18, 329.63, 440];
  for (let i = 0; i < n; i++) {
    const t = i / RATE;
    const speed = showSpeed(t);
    const share = speed / 16;
    // A low drone under the whole show, swelling toward the reveal.
    const drone = 0.06 * (0.6 + 0.4 * smooth(5, 8.5, t)) * (Math.sin(2 * Math.PI * 55 * t) + 0.4 * Math.sin(2 * Math.PI * 82.4 * t));
    const curtain = 0.35 * smooth(0.1, 0.4, t) * (1 - smooth(0.8, 1.3, t));
    // The whirl's loudness follows the speed; its pitch rises with it.
    whirlPhase += (2 * Math.PI * (90 + 380 * share)) / RATE;
    const spinning = t > 1.6 ? Math.min(1, (t - 1.6) / 0.6) * Math.min(1, share * 1.4 + 0.1) : 0;
    const whirlSig = spinning * (0.22 * whirl[i] * (0.6 + 0.4 * Math.sin(whirlPhase * 0.25)) + 0.05 * Math.sin(whirlPhase));
    // The landing: a thump at 6.9 s and a short rattle until 7.6 s.
    let thump = 0;
    if (t >= 6.9) {
      const d = t - 6.9;
      thumpPhase += (2 * Math.PI * (48 + 70 * Math.exp(-d / 0.04))) / RATE;
      thump = 0.5 * Math.sin(thumpPhase) * Math.exp(-d / 0.18);
      if (d < 0.7) thump += 0.05 * whirl[i] * Math.abs(Math.sin(2 * Math.PI * 19 * t)) * (1 - d / 0.7);
    }
    // The rise: a bright upward chirp from 7.6 s to 8.1 s.
    let rise = 0;
    if (t >= 7.6 && t < 8.4) {
      const d = t - 7.6;
      rise = 0.08 * Math.sin(2 * Math.PI * (600 * d + 900 * d * d)) * Math.sin((Math.PI * d) / 0.8);
    }
    // The reveal: a warm chord from 8.45 s, fading out toward the end.
    let pad = 0;
    if (t >= 8.45) {
      const d = t - 8.45;
      const e = Math.min(1, d / 0.25) * Math.exp(-d / 2.4) * (1 - smooth(seconds - 1, seconds, t));
      for (let k = 0; k < chord.length; k++) pad += Math.sin(2 * Math.PI * chord[k] * t + k) / chord.length;
      pad *= 0.22 * e;
    }
    const pan = 0.5 + 0.35 * Math.sin(whirlPhase * 0.02);
    left[i] = drone + curtain * swishL[i] * 1.6 + whirlSig * (1 - pan) * 1.4 + thump + rise + pad;
    right[i] = drone + curtain * swishR[i] * 1.6 + whirlSig * pan * 1.4 + thump + rise + pad * 0.96;
  }
  // A short fade at both ends keeps the edges click-free.
  for (let i = 0; i < frames(0.01); i++) {
    const g = i / frames(0.01);
    left[i] *= g;
    right[i] *= g;
    left[n - 1 - i] *= g;
    right[n - 1 - i] *= g;
  }
  return [left, right];
}

/** The soundtrack encoded to AAC in an MP4 file, through ffmpeg, bit-exact. */
export function crateDigSoundtrack() {
  const [left, right] = soundtrackSamples();
  const pcm = Buffer.alloc(left.length * 8);
  for (let i = 0; i < left.length; i++) {
    pcm.writeFloatLE(Math.max(-1, Math.min(1, left[i])), i * 8);
    pcm.writeFloatLE(Math.max(-1, Math.min(1, right[i])), i * 8 + 4);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-sfx-"));
  const out = path.join(dir, "soundtrack.m4a");
  try {
    execFileSync(
      "ffmpeg",
      [
        "-hide_banner", "-loglevel", "error", "-nostdin",
        "-f", "f32le", "-ar", String(RATE), "-ac", "2", "-i", "pipe:0",
        "-c:a", "aac", "-b:a", "160k", "-ar", String(RATE),
        "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-bitexact",
        out,
      ],
      { input: pcm, stdio: ["pipe", "ignore", "inherit"] },
    );
    return fs.readFileSync(out);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const dir = process.argv[2] ?? ".";
  for (const [name, bytes] of crateDigSounds()) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  fs.mkdirSync(path.join(dir, "assets"), { recursive: true });
  fs.writeFileSync(path.join(dir, SOUNDTRACK_FILE), crateDigSoundtrack());
}
