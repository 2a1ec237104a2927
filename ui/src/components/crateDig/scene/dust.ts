// The dust: base motes drifting in the stage's air and a puff kicked up when
// the hero lands. The one simulated part of the show, in fixed steps of
// 1/120 s from its own seeded generator, so any moment can be replayed and a
// jump gives the same arrays as a run. No allocation per step.

import { heroPose, ParkMiller, spinSpeed, swarmPose, T, type CrateSeed } from "./laws";
import { smoothstep } from "../show";

export const DUST_STEP = 1 / 120;
const BASE = 3000;
const PUFF = 360;
const RELAX = 0.3;

export class Dust {
  readonly base: number;
  readonly puff: number;
  readonly count: number;
  /** x, y, z per mote. */
  readonly position: Float32Array;
  readonly velocity: Float32Array;
  readonly brightness: Float32Array;
  /** Seconds since birth (negative: not born yet). */
  readonly age: Float32Array;
  private readonly birth: Float32Array;
  private readonly ring: Float32Array;
  private steps = 0;
  private pm = new ParkMiller(98765);

  constructor(
    factor: number,
    private swarm: readonly CrateSeed[] = [],
  ) {
    this.base = Math.round(BASE * factor);
    this.puff = Math.round(PUFF * factor);
    this.count = this.base + this.puff;
    this.position = new Float32Array(this.count * 3);
    this.velocity = new Float32Array(this.count * 3);
    this.brightness = new Float32Array(this.count);
    this.age = new Float32Array(this.count);
    this.birth = new Float32Array(this.puff);
    this.ring = new Float32Array(this.puff * 6);
    this.reset();
  }

  /** The show time the dust has reached. */
  get time(): number {
    return this.steps * DUST_STEP;
  }

  reset(): void {
    this.pm = new ParkMiller(98765);
    this.steps = 0;
    for (let i = 0; i < this.base; i++) this.spawn(i, true);
    const pm = this.pm;
    for (let k = 0; k < this.puff; k++) {
      const i = this.base + k;
      // Planned within the vibration, from 0.05 s after its start, skewed late.
      this.birth[k] = T.land + 0.05 + (T.vibrationTo - T.land - 0.05) * Math.sqrt(pm.random());
      const a = pm.random() * Math.PI * 2;
      const r = pm.range(1, 1.6);
      const out = pm.range(0.8, 2);
      const up = pm.range(0.2, 0.9);
      this.ring.set([Math.cos(a), Math.sin(a), r, pm.range(0.03, 0.25), out, up], k * 6);
      this.brightness[i] = pm.range(0.4, 0.75);
      this.age[i] = -1;
      this.position.fill(0, i * 3, i * 3 + 3);
      this.velocity.fill(0, i * 3, i * 3 + 3);
    }
  }

  private spawn(i: number, first: boolean): void {
    const pm = this.pm;
    let x: number;
    let y: number;
    let z: number;
    if (first && pm.random() < 0.34) {
      const a = pm.random() * Math.PI * 2;
      const r = 4.2 * Math.sqrt(pm.random());
      x = Math.cos(a) * r;
      z = 0.4 + Math.sin(a) * r;
      y = pm.range(0.05, 0.95);
    } else {
      x = pm.range(-8, 8);
      y = 7 * pm.random() ** 2;
      z = pm.range(-9, 4);
    }
    this.position.set([x, y, z], i * 3);
    this.velocity.fill(0, i * 3, i * 3 + 3);
    this.brightness[i] = 0.3 + 0.7 * pm.random() ** 2;
    this.age[i] = 1;
  }

  /** Sets the dust to show time t: steps on, or replays from 0 when t lies behind. */
  jump(t: number): void {
    const target = Math.max(0, Math.floor(t / DUST_STEP + 1e-6));
    if (target < this.steps) this.reset();
    while (this.steps < target) this.step();
  }

  private step(): void {
    const t = this.steps * DUST_STEP;
    const dt = DUST_STEP;
    const relax = dt / RELAX;
    const p = this.position;
    const v = this.velocity;
    const spin = smoothstep(0.6, 1.8, t) * (1 - smoothstep(5.5, 6.5, t));
    const swirl = 0.45 * 2.97 * spinSpeed(t) * spin;
    const hero = heroPose(t);
    const heroNext = heroPose(t + dt);
    const hx = hero.position[0];
    const hy = hero.position[1];
    const hz = hero.position[2];
    const hvx = (heroNext.position[0] - hx) / dt;
    const hvy = (heroNext.position[1] - hy) / dt;
    const hvz = (heroNext.position[2] - hz) / dt;
    const heroReach = 3 * hero.scale;
    const blast = t >= T.land && t <= T.vibrationTo ? 1 - (t - T.land) / (T.vibrationTo - T.land) : 0;
    const clamp5 = (x: number) => Math.max(-5, Math.min(5, x));
    for (let i = 0; i < this.count; i++) {
      const o = i * 3;
      const puff = i >= this.base;
      if (puff) {
        const k = i - this.base;
        if (this.age[i]! < -1e8) continue;
        if (this.age[i]! < 0) {
          if (t < this.birth[k]!) continue;
          const r = this.ring;
          const c = r[k * 6]!;
          const s = r[k * 6 + 1]!;
          const rad = r[k * 6 + 2]!;
          p[o] = hx + c * rad;
          p[o + 1] = r[k * 6 + 3]!;
          p[o + 2] = hz + s * rad;
          v[o] = c * r[k * 6 + 4]!;
          v[o + 1] = r[k * 6 + 5]!;
          v[o + 2] = s * r[k * 6 + 4]!;
          this.age[i] = 0;
        }
      }
      const x = p[o]!;
      const y = p[o + 1]!;
      const z = p[o + 2]!;
      // The flow the mote relaxes toward: a slow drift, the swarm's swirl, the hero's wake.
      let fx = 0.04 * Math.sin(0.3 * t + y);
      let fy = 0.01;
      let fz = 0.03 * Math.cos(0.25 * t + x);
      const r = Math.hypot(x, z - 0.2);
      if (swirl > 0 && y > 0.3 && y < 6.5 && r > 0.5 && r < 7.5) {
        const w = (swirl * (1 - Math.abs(r - 3.8) / 4)) / Math.max(1, r);
        fx += -(z - 0.2) * w;
        fz += x * w;
      }
      const dx = x - hx;
      const dy = y - hy;
      const dz = z - hz;
      const d = Math.hypot(dx, dy, dz);
      if (d < heroReach) {
        const near = 1 - d / heroReach;
        fx += clamp5(hvx * near - dz * 2 * near);
        fy += clamp5(hvy * near);
        fz += clamp5(hvz * near + dx * 2 * near);
      }
      if (blast > 0 && y < 1.2 && d < 4) {
        const push = (blast * 3 * (1 - d / 4)) / Math.max(0.3, d);
        fx += dx * push;
        fy += 1.2 * blast * (1 - y / 1.2);
        fz += dz * push;
      }
      if (puff && this.age[i]! > 0.4) fy -= 0.25;
      v[o] = v[o]! + (fx - v[o]!) * relax;
      v[o + 1] = v[o + 1]! + (fy - v[o + 1]!) * relax;
      v[o + 2] = v[o + 2]! + (fz - v[o + 2]!) * relax;
      p[o] = x + v[o]! * dt;
      p[o + 1] = y + v[o + 1]! * dt;
      p[o + 2] = z + v[o + 2]! * dt;
      if (p[o + 1]! < 0) {
        p[o + 1] = -p[o + 1]!;
        v[o + 1] = -v[o + 1]! * 0.3;
        v[o] = v[o]! * 0.3;
        v[o + 2] = v[o + 2]! * 0.3;
      }
      this.age[i] = this.age[i]! + dt;
      const gone = Math.abs(p[o]!) > 10 || p[o + 1]! > 9 || p[o + 2]! < -12 || p[o + 2]! > 6;
      if (gone) {
        if (puff) {
          this.age[i] = -1e9;
          p[o + 1] = -100;
        } else this.spawn(i, false);
      }
    }
    this.wakes(t);
    this.steps++;
  }

  /** Released crates push the air they fly through. */
  private wakes(t: number): void {
    if (t < T.releaseFrom || t > T.releaseTo + 1.5) return;
    const p = this.position;
    const v = this.velocity;
    for (const c of this.swarm) {
      if (t < c.release) continue;
      const a = swarmPose(c, t).position;
      const b = swarmPose(c, t + DUST_STEP).position;
      const vx = (b[0] - a[0]) / DUST_STEP;
      const vy = (b[1] - a[1]) / DUST_STEP;
      const vz = (b[2] - a[2]) / DUST_STEP;
      const reach = 1.5 * c.size;
      for (let i = 0; i < this.base; i++) {
        const o = i * 3;
        const d = Math.hypot(p[o]! - a[0], p[o + 1]! - a[1], p[o + 2]! - a[2]);
        if (d >= reach) continue;
        const f = (1 - d / reach) * 0.08;
        v[o] = v[o]! + Math.max(-5, Math.min(5, vx)) * f;
        v[o + 1] = v[o + 1]! + Math.max(-5, Math.min(5, vy)) * f;
        v[o + 2] = v[o + 2]! + Math.max(-5, Math.min(5, vz)) * f;
      }
    }
  }
}
