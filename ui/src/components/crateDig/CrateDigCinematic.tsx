// The cinematic: a full-window 3D stage (its own module, loaded on demand)
// with overlay layers driven by the show's time. Falls back to the basic reel
// when the scene cannot load, loses its context or fails while drawing.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import type { CrateDigDto, CrateDigFallbackDto, CrateDigQualityDto, ProjectRowDto } from "../../core/dto";
import { describeKey, keyHue } from "../../pages/projects/model";
import { useUiStore } from "../../state/ui";
import { readDuration } from "../../theme/tokens";
import { Tooltip } from "../ui/Tooltip";
import { CinematicFrame, useCover, type DigActions } from "./CrateDig";
import { dateShort, ResultActions, SoundToggle, StyleMenu, TEXT, versionLong } from "./parts";
import { loadScene as defaultLoadScene } from "./sceneLoader";
import { END_T, FrameWatch, layers, layout, lowerRung, REVEAL_T, RUNGS, SCENE_TIMEOUT_MS, shown, startRung, STILL_T, type CreateScene, type Layer, type Rung, type SceneHandle } from "./show";
import { crateDigSounds } from "./sounds";
import { followDig } from "./store";
import "./crateDig.css";

export interface CinematicProps {
  spins: number;
  actions: DigActions;
  soundsOn: boolean;
  quality: CrateDigQualityDto;
  reduced: boolean;
  /** Switch to the basic reel; with a reason it is recorded and logged. */
  onFallback: (reason: CrateDigFallbackDto | null) => void;
  /** Loads the scene module; tests give their own. */
  loadScene?: () => Promise<{ createScene: CreateScene }>;
}

/** Where the automatic quality arrived in this page life. */
let autoRung: Rung | null = null;

const SWATCH = new Set(["set", "disagree", "detected"]);

export default function CrateDigCinematic({ spins, actions, soundsOn, quality, reduced, onFallback, loadScene = defaultLoadScene }: CinematicProps) {
  const box = useCover("[data-wheel-shell]");
  const canvas = useRef<HTMLCanvasElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const skipButton = useRef<HTMLButtonElement>(null);
  const layerEls = useRef(new Map<string, HTMLElement>());
  const bar = useRef<HTMLDivElement>(null);
  const [scene, setScene] = useState<SceneHandle | null>(null);
  const [dig, setDig] = useState<{ spins: number; dig: CrateDigDto } | null>(null);
  const [revealed, setRevealed] = useState(false);
  const [skipReady, setSkipReady] = useState(false);
  const run = useRef<{ start: number; watch: FrameWatch; skipped: boolean; frame: number } | null>(null);
  const fellBack = useRef(false);
  const act = useRef(actions);
  act.current = actions;
  const fallbackRef = useRef(onFallback);
  fallbackRef.current = onFallback;
  const zoom = useUiStore((s) => s.textScale);

  const fallback = (reason: CrateDigFallbackDto | null) => {
    if (fellBack.current) return;
    fellBack.current = true;
    crateDigSounds.stopSoundtrack();
    fallbackRef.current(reason);
  };

  // The scene: loaded once per cinematic, within ten seconds, else the reel.
  useEffect(() => {
    let gone = false;
    let made: SceneHandle | null = null;
    const timer = setTimeout(() => !gone && !made && fallback("load_failed"), SCENE_TIMEOUT_MS);
    const rung = quality === "auto" ? startRung(quality, autoRung) : startRung(quality, null);
    loadScene()
      .then((mod) => mod.createScene(canvas.current!, { rung, onContextLost: () => !gone && fallback("context_lost") }))
      .then(
        (s) => {
          if (gone) {
            s.dispose();
            return;
          }
          made = s;
          clearTimeout(timer);
          setScene(s);
        },
        () => {
          if (gone) return;
          console.error("Crate Dig cinematic could not load");
          clearTimeout(timer);
          fallback("load_failed");
        },
      );
    return () => {
      gone = true;
      clearTimeout(timer);
      made?.dispose();
    };
    // One scene per canvas: the quality is read when it is made.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The dig of this `spins` number (shared with the reel should it take over).
  useEffect(() => {
    setRevealed(false);
    return followDig(
      spins,
      (d) => {
        if (d.reel.length === 0 || !d.reel[d.win_index]) fallback(null);
        else setDig({ spins, dig: d });
      },
      () => act.current.close(),
    );
  }, [spins]);

  const winner: ProjectRowDto | null = dig && dig.spins === spins ? (dig.dig.reel[dig.dig.win_index] ?? null) : null;
  const frameH = box?.height ?? 0;
  const c = frameH / 2;
  const lay = layout(frameH, c);

  // Sizes follow the frame; the file hovers where the overlay frames it.
  useLayoutEffect(() => {
    if (!scene || !box) return;
    scene.resize(box.width, box.height, Math.min(window.devicePixelRatio || 1, RUNGS[scene.rung].pixelRatio), c, lay.fileH);
    if (reduced && winner) scene.still(STILL_T);
  }, [scene, box, c, lay.fileH, reduced, winner, zoom]);

  const paint = (t: number) => {
    const l = layers(t);
    const set = (name: string, v: Layer) => {
      const el = layerEls.current.get(name);
      if (!el) return;
      el.style.opacity = String(v.opacity);
      el.style.transform = v.shift ? `translateY(${v.shift}px)` : "";
      el.style.visibility = shown(v) ? "visible" : "hidden";
    };
    set("cover", l.cover);
    set("corner", l.corner);
    set("cornerEnd", l.cornerEnd);
    set("status", l.status);
    set("dim", l.dim);
    set("title", l.title);
    set("info", l.info);
    set("actions", l.actions);
    set("hint", l.hint);
    if (bar.current) bar.current.style.transform = `scaleX(${l.bar})`;
    if (shown(l.actions) && !run.current?.skipped) {
      const a = document.activeElement;
      if ((a === null || a === document.body || a === root.current) && root.current) root.current.querySelector<HTMLElement>("[data-crate-dig-open]")?.focus();
    }
  };

  // The show: a clock, the soundtrack and a frame loop; or, with reduced motion, one still.
  useEffect(() => {
    if (!scene || !winner) return;
    setSkipReady(true);
    scene.restart();
    if (reduced) {
      try {
        scene.still(STILL_T);
      } catch {
        console.error("Crate Dig cinematic stopped");
        fallback("scene_error");
        return;
      }
      paint(STILL_T);
      act.current.reveal(winner);
      setRevealed(true);
      root.current?.animate?.([{ opacity: 0 }, { opacity: 1 }], { duration: readDuration("--dur-crate-dig-fade", 250) * 1000 });
      return;
    }
    const start = performance.now();
    const r = { start, watch: new FrameWatch(), skipped: false, frame: 0 };
    run.current = r;
    if (crateDigSounds.enabled) void crateDigSounds.startSoundtrack(start);
    let raf = 0;
    let last = start;
    let shownReveal = false;
    const step = (now: number) => {
      const t = (now - r.start) / 1000;
      const dt = Math.min(0.1, Math.max(0, (now - last) / 1000));
      last = now;
      r.frame++;
      try {
        if (t <= END_T || r.frame % 2 === 0) scene.frame(t, dt);
      } catch {
        console.error("Crate Dig cinematic stopped");
        crateDigSounds.stopSoundtrack();
        fallback("scene_error");
        return;
      }
      if (quality === "auto" && r.watch.add(t, dt) && scene.rung !== "low") {
        const next = lowerRung(scene.rung);
        scene.setRung(next, t);
        autoRung = next;
      }
      paint(t);
      if (t >= REVEAL_T && !shownReveal) {
        shownReveal = true;
        act.current.reveal(winner);
        setRevealed(true);
      }
      raf = requestAnimationFrame(step);
    };
    paint(0);
    raf = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(raf);
      run.current = null;
      crateDigSounds.stopSoundtrack();
    };
    // One show per scene and winner.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scene, winner, reduced]);

  // Sounds turned on mid-show pick the soundtrack up at the matching offset.
  useEffect(() => {
    const r = run.current;
    if (r && soundsOn && !reduced && crateDigSounds.show === null) void crateDigSounds.startSoundtrack(r.start);
  }, [soundsOn, reduced]);

  const skip = () => {
    const r = run.current;
    if (!r || !scene) return;
    const t = (performance.now() - r.start) / 1000;
    if (t >= REVEAL_T) return;
    r.start = performance.now() - REVEAL_T * 1000;
    r.skipped = true;
    r.watch.stop();
    scene.jump(REVEAL_T);
    if (crateDigSounds.enabled) void crateDigSounds.startSoundtrack(r.start);
    root.current?.querySelector<HTMLElement>("[data-crate-dig-open]")?.focus();
  };

  const revealNow = () => {
    if (winner && !revealed) {
      act.current.reveal(winner);
      setRevealed(true);
    }
  };

  useEffect(() => {
    actions.keys({
      root: root.current,
      revealed,
      skip,
      open: () => winner && actions.open(winner),
      beforeClose: revealNow,
      skipButton: skipButton.current,
    });
  });
  useEffect(() => () => actions.keys(null), [actions]);

  const reg = (name: string) => (el: HTMLElement | null) => {
    if (el) layerEls.current.set(name, el);
    else layerEls.current.delete(name);
  };

  if (!box) return null;
  const key = winner ? describeKey(winner, useUiStore.getState().showKeyConfidence) : null;
  const hue = key && SWATCH.has(key.state) ? keyHue(key.shown) : null;
  const corner = (end: boolean) => (
    <div ref={reg(end ? "cornerEnd" : "corner")} className="ndx-cine__layer flex items-center gap-2" style={{ top: 14, right: 16, opacity: 0 }}>
      <StyleMenu style="cinematic" onChoose={actions.chooseStyle} />
      <SoundToggle on={soundsOn} />
      {end ? (
        <>
          <kbd className="nd-kbd">Esc</kbd>
          <Tooltip label="Close">
            <button type="button" className="nd-btn nd-btn--ghost nd-btn--icon ndx-btn--icon-sm" aria-label="Close" onClick={actions.close}>
              <X aria-hidden="true" />
            </button>
          </Tooltip>
        </>
      ) : (
        <button ref={skipButton} type="button" className="nd-btn nd-btn--sm" disabled={!skipReady || revealed} onClick={skip}>
          Skip <kbd className="nd-kbd">Space</kbd>
        </button>
      )}
    </div>
  );
  return (
    <CinematicFrame>
      <div ref={root} className="absolute inset-0 outline-none" role="dialog" aria-modal="true" aria-label={TEXT.title} tabIndex={-1} data-crate-dig-cinematic="">
        <canvas ref={canvas} />
        <div className="ndx-cine__shade" />
        <div ref={reg("dim")} className="ndx-cine__dim" style={{ opacity: 0 }} />
        <div ref={reg("status")} className="ndx-cine__layer flex items-center gap-3" style={{ left: 20, bottom: 22, opacity: 0 }}>
          <div className="ndx-cine__progress">
            <div ref={bar} style={{ transform: "scaleX(0)" }} />
          </div>
          <span className="text-[12px] text-ink-muted">{dig ? TEXT.digging(dig.dig.pool) : TEXT.waiting}</span>
        </div>
        {winner && (
          <>
            <div ref={reg("title")} className="ndx-cine__layer inset-x-0 flex flex-col items-center" style={{ top: lay.eyebrow, opacity: 0 }}>
              <span className="nd-label text-ink-muted">{TEXT.title}</span>
              <span className="ndx-cine__title mt-1 max-w-[80%] truncate" style={{ marginTop: lay.title - lay.eyebrow - 18 }}>
                {winner.name}
              </span>
            </div>
            <div
              className="absolute"
              style={{ left: (box.width - lay.fileW) / 2, top: lay.fileTop, width: lay.fileW, height: lay.fileH }}
              onDoubleClick={() => revealed && actions.open(winner)}
              aria-hidden="true"
            />
            <div ref={reg("hint")} className="ndx-cine__layer inset-x-0 text-center text-[12px] text-ink-muted" style={{ top: lay.hint, opacity: 0 }}>
              {TEXT.hint}
            </div>
            <div ref={reg("info")} className="ndx-cine__layer inset-x-0 flex justify-center gap-8" style={{ top: lay.info, opacity: 0 }} role="group" aria-label="Project facts">
              <Fact label="Key">
                <span className="inline-flex items-center gap-2">
                  {hue !== null && <span className="inline-block size-3 rounded-sm" style={{ background: `var(--key-${hue}-bg)` }} aria-hidden="true" />}
                  {key?.shown ?? "—"}
                </span>
              </Fact>
              <Fact label="BPM">{winner.tempo === null ? "—" : winner.tempo.toFixed(1)}</Fact>
              <Fact label="Version">{versionLong(winner.live_version)}</Fact>
              <Fact label="Modified">{dateShort(winner.mtime)}</Fact>
              <Fact label="Plugins">{winner.plugin_count.toLocaleString()}</Fact>
            </div>
            <div ref={reg("actions")} className="ndx-cine__layer inset-x-0 flex justify-center gap-2" style={{ top: lay.actions, opacity: 0 }}>
              <ResultActions onSpin={actions.spinAgain} onOpen={() => actions.open(winner)} />
            </div>
          </>
        )}
        {corner(false)}
        {corner(true)}
        <div ref={reg("cover")} className="ndx-cine__cover" />
      </div>
    </CinematicFrame>
  );
}

function Fact({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-1">
      <span className="nd-label text-ink-muted">{label}</span>
      <span className="ndx-cine__figure">{children}</span>
    </div>
  );
}
