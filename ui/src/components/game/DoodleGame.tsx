// The mini game on a canvas: one animation-frame loop while mounted, paused
// while the page is hidden or the canvas lacks the focus.

import { useEffect, useRef, useState, type Dispatch, type Ref, type RefObject, type SetStateAction } from "react";
import { Maximize2 } from "lucide-react";
import { prefersReducedMotion, readTokenText } from "../../theme/tokens";
import { BREAK_TIME, GRAVITY, newGame, PLATFORM_W, readBest, recolour, start, step, storeBest, WORLD, type GameState, type Keys } from "./engine";

export const SPRITE_URL = "/assets/sprites-BY5FugSn.png";
export const SPRITES = {
  stand: [121, 150, 85, 93],
  jump: [289, 108, 92, 95],
  platform: [51, 329, 132, 40],
  cracked: [213, 328, 131, 40],
  spring: [382, 312, 74, 68],
} as const;

const LABEL = "Mini game. Arrow keys or A/D to move, Space or Up to jump.";

function parseColour(text: string): [number, number, number] {
  const probe = document.createElement("canvas").getContext("2d");
  if (!probe) return [237, 237, 237];
  probe.fillStyle = text;
  probe.fillRect(0, 0, 1, 1);
  const d = probe.getImageData(0, 0, 1, 1).data;
  return [d[0]!, d[1]!, d[2]!];
}

// One prepared sheet per foreground colour.
const sheets = new Map<string, Promise<HTMLCanvasElement | null>>();
let raw: Promise<HTMLImageElement | null> | null = null;
function sheetFor(fg: string): Promise<HTMLCanvasElement | null> {
  raw ??= new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = SPRITE_URL;
  });
  let p = sheets.get(fg);
  if (!p) {
    p = raw.then((img) => {
      if (!img) return null;
      const c = document.createElement("canvas");
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext("2d");
      if (!ctx) return null;
      ctx.drawImage(img, 0, 0);
      const data = ctx.getImageData(0, 0, c.width, c.height);
      recolour(data.data, parseColour(fg));
      ctx.putImageData(data, 0, 0);
      return c;
    });
    sheets.set(fg, p);
  }
  return p;
}

type GameView = { status: GameState["status"]; score: number; best: number; paused: boolean; played: boolean };

interface GameLoop {
  own: RefObject<HTMLCanvasElement | null>;
  game: RefObject<GameState>;
  keys: RefObject<Keys>;
  setView: Dispatch<SetStateAction<GameView>>;
  size: "small" | "large";
}

/**
 * One animation-frame loop while mounted: steps the game unless the page is
 * hidden or the canvas lacks the focus, tells the view only what changed, and
 * draws. The frame callback stays one closure: it runs sixty times a second.
 */
function useGameLoop({ own, game, keys, setView, size }: GameLoop) {
  useEffect(() => {
    const canvas = own.current;
    if (!canvas) return;
    canvas.focus();
    const ctx = canvas.getContext("2d");
    let sheet: HTMLCanvasElement | null = null;
    let fg = readTokenText("--foreground", "#ededed");
    let bg = readTokenText("--sidebar", "#141414");
    const font = readTokenText("--font-mono", "monospace");
    const loadSheet = () => void sheetFor(fg).then((s) => (sheet = s));
    loadSheet();
    const scheme = window.matchMedia?.("(prefers-color-scheme: dark)");
    const onScheme = () => {
      fg = readTokenText("--foreground", "#ededed");
      bg = readTokenText("--sidebar", "#141414");
      loadSheet();
    };
    scheme?.addEventListener?.("change", onScheme);
    const reduced = prefersReducedMotion();
    let pop = 0;
    let last = performance.now();
    let frame = 0;
    let shown = "";
    const loop = (now: number) => {
      frame = requestAnimationFrame(loop);
      const dt = (now - last) / 1000;
      last = now;
      const paused = document.visibilityState === "hidden" || document.activeElement !== canvas;
      const g0 = game.current;
      if (!paused) {
        const g1 = step(g0, keys.current, dt);
        if (g0.player.vy > 0 && g1.player.vy < 0) pop = 1;
        if (g1.status === "gameover" && g0.status === "playing") storeBest(g1.best);
        game.current = g1;
      }
      if (!reduced) pop *= 0.8;
      else pop = 0;
      const g = game.current;
      const next = `${g.status}|${g.score}|${g.best}|${paused && g.status === "playing"}`;
      if (next !== shown) {
        shown = next;
        setView((v) => ({ status: g.status, score: g.score, best: g.best, paused: paused && g.status === "playing", played: v.played || g.status !== "idle" }));
      }
      if (ctx) draw(ctx, canvas, g, sheet, { fg, bg, font, pop, reduced, large: size === "large" });
    };
    frame = requestAnimationFrame(loop);
    return () => {
      cancelAnimationFrame(frame);
      scheme?.removeEventListener?.("change", onScheme);
      storeBest(game.current.best);
    };
  }, [own, game, keys, setView, size]);
}

/** Start or game over, and the pause, over the canvas. */
function GameOverlays({ view, begin, resume }: { view: GameView; begin: () => void; resume: () => void }) {
  return (
    <>
      {view.status !== "playing" && (
        <div className="ndx-game__overlay">
          {view.status === "gameover" && <p className="text-ink">Game over — {view.score}</p>}
          <p className="text-label text-ink-muted">Best {view.best}</p>
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={begin}>
            {view.status === "gameover" ? "Play again" : "Start"}
          </button>
          <p className="text-label text-ink-faint">Space to start · ← → to move</p>
        </div>
      )}
      {view.paused && (
        <button type="button" className="ndx-game__overlay" onClick={resume}>
          <span className="text-ink">Paused</span>
          <span className="text-label text-ink-muted">Click to resume</span>
        </button>
      )}
    </>
  );
}

export default function DoodleGame({
  size = "small",
  world = WORLD,
  onExpand,
  canvasRef,
}: {
  size?: "small" | "large";
  world?: { width: number; height: number };
  onExpand?: () => void;
  canvasRef?: Ref<HTMLCanvasElement>;
}) {
  const own = useRef<HTMLCanvasElement | null>(null);
  const game = useRef<GameState>(newGame(readBest(), Date.now() & 0x7fffffff || 1, world));
  const keys = useRef<Keys>({ left: false, right: false });
  const [view, setView] = useState<GameView>({
    status: "idle",
    score: 0,
    best: game.current.best,
    paused: false,
    played: false,
  });
  const scale = size === "large" ? 2 : 1;
  const cssW = world.width * scale;
  const cssH = world.height * scale;

  const setRef = (el: HTMLCanvasElement | null) => {
    own.current = el;
    if (typeof canvasRef === "function") canvasRef(el);
    else if (canvasRef) (canvasRef as { current: HTMLCanvasElement | null }).current = el;
  };

  const begin = () => {
    game.current = start(game.current);
    own.current?.focus();
  };

  useGameLoop({ own, game, keys, setView, size });

  const onKey = (e: React.KeyboardEvent, down: boolean) => {
    const k = e.key;
    if (["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", " ", "Spacebar", "a", "A", "d", "D"].includes(k)) e.preventDefault();
    if (k === "ArrowLeft" || k === "a" || k === "A") keys.current.left = down;
    else if (k === "ArrowRight" || k === "d" || k === "D") keys.current.right = down;
    else if (down && (k === " " || k === "Spacebar" || k === "ArrowUp")) begin();
  };

  return (
    <div className="ndx-game relative" style={{ width: cssW, height: cssH }}>
      <canvas
        ref={setRef}
        role="application"
        aria-label={LABEL}
        tabIndex={0}
        width={cssW * (typeof window === "undefined" ? 1 : window.devicePixelRatio || 1)}
        height={cssH * (typeof window === "undefined" ? 1 : window.devicePixelRatio || 1)}
        style={{ width: cssW, height: cssH, display: "block", borderRadius: "var(--nd-radius-md)" }}
        onKeyDown={(e) => onKey(e, true)}
        onKeyUp={(e) => onKey(e, false)}
        onBlur={() => (keys.current = { left: false, right: false })}
      />
      <GameOverlays view={view} begin={begin} resume={() => own.current?.focus()} />
      {onExpand && (
        <button
          type="button"
          className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-xs absolute top-1 right-1"
          aria-label="Open the mini game larger"
          title="Open the mini game larger"
          onClick={onExpand}
        >
          <Maximize2 aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

function draw(
  ctx: CanvasRenderingContext2D,
  canvas: HTMLCanvasElement,
  g: GameState,
  sheet: HTMLCanvasElement | null,
  o: { fg: string; bg: string; font: string; pop: number; reduced: boolean; large: boolean },
) {
  const sx = canvas.width / g.world.width;
  const sy = canvas.height / g.world.height;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = o.bg;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.setTransform(sx, 0, 0, sy, 0, -g.cameraTop * sy);
  const region = (r: readonly number[], x: number, y: number, w: number, h: number) => sheet && ctx.drawImage(sheet, r[0]!, r[1]!, r[2]!, r[3]!, x, y, w, h);
  for (const p of g.platforms) {
    ctx.save();
    if (p.broke !== null) {
      const k = Math.min(1, p.broke / BREAK_TIME);
      ctx.globalAlpha = 1 - k;
      if (!o.reduced) {
        ctx.translate(p.x + PLATFORM_W / 2, p.y + 4 + k * k * GRAVITY * BREAK_TIME * BREAK_TIME);
        ctx.rotate(k * 0.6);
        ctx.translate(-(p.x + PLATFORM_W / 2), -(p.y + 4));
      }
    }
    if (p.kind === "spring") {
      const h = (PLATFORM_W * SPRITES.spring[3]) / SPRITES.spring[2];
      if (sheet) region(SPRITES.spring, p.x, p.y, PLATFORM_W, h);
      else {
        ctx.fillStyle = o.fg;
        ctx.fillRect(p.x, p.y, PLATFORM_W, 8);
      }
    } else if (p.kind === "cracked") {
      const gap = 4 + 8 * (p.broke === null ? 0 : Math.min(1, p.broke / BREAK_TIME));
      const half = (PLATFORM_W - gap) / 2;
      if (sheet) {
        const r = SPRITES.cracked;
        ctx.drawImage(sheet, r[0], r[1], r[2] / 2, r[3], p.x, p.y, half, 8);
        ctx.drawImage(sheet, r[0] + r[2] / 2, r[1], r[2] / 2, r[3], p.x + half + gap, p.y, half, 8);
      } else {
        ctx.globalAlpha *= 0.5;
        ctx.fillStyle = o.fg;
        ctx.fillRect(p.x, p.y, half, 8);
        ctx.fillRect(p.x + half + gap, p.y, half, 8);
      }
    } else {
      if (sheet) region(SPRITES.platform, p.x, p.y, PLATFORM_W, 8);
      else {
        ctx.fillStyle = o.fg;
        ctx.fillRect(p.x, p.y, PLATFORM_W, 8);
      }
      if (p.kind === "moving") {
        ctx.fillStyle = o.bg;
        for (const [tip, base] of [
          [p.x + 6, p.x],
          [p.x + PLATFORM_W - 6, p.x + PLATFORM_W],
        ] as const) {
          ctx.beginPath();
          ctx.moveTo(base, p.y);
          ctx.lineTo(tip, p.y + 4);
          ctx.lineTo(base, p.y + 8);
          ctx.fill();
        }
      }
    }
    ctx.restore();
  }
  const w = 20 + 3 * o.pop;
  const h = 24 + 4 * o.pop;
  const rising = g.player.vy < 0;
  const body = (x: number) => {
    if (sheet) region(rising ? SPRITES.jump : SPRITES.stand, x - w / 2, g.player.y - h, w, h);
    else {
      ctx.fillStyle = o.fg;
      ctx.beginPath();
      ctx.ellipse(x, g.player.y - h / 2, w / 2, h / 2, 0, 0, Math.PI * 2);
      ctx.fill();
    }
  };
  body(g.player.x);
  if (g.player.x - w / 2 < 0) body(g.player.x + g.world.width);
  if (g.player.x + w / 2 > g.world.width) body(g.player.x - g.world.width);
  ctx.setTransform(canvas.width / (g.world.width * (o.large ? 2 : 1)), 0, 0, canvas.height / (g.world.height * (o.large ? 2 : 1)), 0, 0);
  ctx.fillStyle = o.fg;
  ctx.font = `${o.large ? 15 : 11}px ${o.font}`;
  ctx.textBaseline = "top";
  ctx.fillText(String(g.score), 6, 5);
}
