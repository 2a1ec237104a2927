// The cinematic's moving parts: the scene it loads, the dig it follows, the
// show's clock and frame loop, and the skip and keys. Each is a hook the
// cinematic calls in this order, so their effects keep that order.

import { useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import type { CrateDigDto, CrateDigFallbackDto, CrateDigQualityDto, ProjectRowDto } from "../../core/dto";
import { readDuration } from "../../theme/tokens";
import type { DigActions } from "./CrateDig";
import { END_T, FrameWatch, layers, lowerRung, REVEAL_T, SCENE_TIMEOUT_MS, shown, startRung, STILL_T, type CreateScene, type Layer, type Rung, type SceneHandle } from "./show";
import { crateDigSounds } from "./sounds";
import { followDig } from "./store";

/** Where the automatic quality arrived in this page life. */
let autoRung: Rung | null = null;

export type Fallback = (reason: CrateDigFallbackDto | null) => void;

/** One show's clock: moved on by Skip, watched for slow frames. */
export interface ShowRun {
  start: number;
  watch: FrameWatch;
  skipped: boolean;
  frame: number;
}

/** The elements the show paints each frame, and the run it paints for. */
export interface Stage {
  root: RefObject<HTMLDivElement | null>;
  layerEls: RefObject<Map<string, HTMLElement>>;
  bar: RefObject<HTMLDivElement | null>;
  run: RefObject<ShowRun | null>;
}

/** Switches to the reel once: stops the soundtrack and tells the owner. */
export function useFallback(onFallback: Fallback): Fallback {
  const fellBack = useRef(false);
  const fallbackRef = useRef(onFallback);
  fallbackRef.current = onFallback;
  return (reason) => {
    if (fellBack.current) return;
    fellBack.current = true;
    crateDigSounds.stopSoundtrack();
    fallbackRef.current(reason);
  };
}

/** The scene: loaded once per cinematic, within ten seconds, else the reel. */
export function useCinematicScene(canvas: RefObject<HTMLCanvasElement | null>, quality: CrateDigQualityDto, loadScene: () => Promise<{ createScene: CreateScene }>, fallback: Fallback) {
  const [scene, setScene] = useState<SceneHandle | null>(null);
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
  return scene;
}

/** The dig of this `spins` number (shared with the reel should it take over). */
export function useCinematicDig(spins: number, act: RefObject<DigActions>, fallback: Fallback, setRevealed: Dispatch<SetStateAction<boolean>>) {
  const [dig, setDig] = useState<{ spins: number; dig: CrateDigDto } | null>(null);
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
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [spins]);
  return dig;
}

/** Sets each overlay layer for the show's time; once the actions show, focus lands on Open. */
function paint(stage: Stage, t: number) {
  const l = layers(t);
  const set = (name: string, v: Layer) => {
    const el = stage.layerEls.current.get(name);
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
  const root = stage.root.current;
  if (stage.bar.current) stage.bar.current.style.transform = `scaleX(${l.bar})`;
  if (shown(l.actions) && !stage.run.current?.skipped) {
    const a = document.activeElement;
    if ((a === null || a === document.body || a === root) && root) root.querySelector<HTMLElement>("[data-crate-dig-open]")?.focus();
  }
}

export interface ShowInput {
  scene: SceneHandle | null;
  winner: ProjectRowDto | null;
  reduced: boolean;
  quality: CrateDigQualityDto;
  stage: Stage;
  act: RefObject<DigActions>;
  fallback: Fallback;
  setSkipReady: Dispatch<SetStateAction<boolean>>;
  setRevealed: Dispatch<SetStateAction<boolean>>;
}

/** With reduced motion the show is one still, faded in, with the winner revealed at once. */
function showStill(input: ShowInput, scene: SceneHandle, winner: ProjectRowDto) {
  try {
    scene.still(STILL_T);
  } catch {
    console.error("Crate Dig cinematic stopped");
    input.fallback("scene_error");
    return;
  }
  paint(input.stage, STILL_T);
  input.act.current.reveal(winner);
  input.setRevealed(true);
  input.stage.root.current?.animate?.([{ opacity: 0 }, { opacity: 1 }], { duration: readDuration("--dur-crate-dig-fade", 250) * 1000 });
}

/** The frame loop: draws the scene, lowers the automatic quality on slow frames, paints and reveals; answers its stop. */
function runShow(input: ShowInput, scene: SceneHandle, winner: ProjectRowDto) {
  const { stage, act, fallback, quality } = input;
  const start = performance.now();
  const r = { start, watch: new FrameWatch(), skipped: false, frame: 0 };
  stage.run.current = r;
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
    paint(stage, t);
    if (t >= REVEAL_T && !shownReveal) {
      shownReveal = true;
      act.current.reveal(winner);
      input.setRevealed(true);
    }
    raf = requestAnimationFrame(step);
  };
  paint(stage, 0);
  raf = requestAnimationFrame(step);
  return () => {
    cancelAnimationFrame(raf);
    stage.run.current = null;
    crateDigSounds.stopSoundtrack();
  };
}

/** The show: a clock, the soundtrack and a frame loop; or, with reduced motion, one still. */
export function useCinematicShow(input: ShowInput) {
  const { scene, winner, reduced } = input;
  useEffect(() => {
    if (!scene || !winner) return;
    input.setSkipReady(true);
    scene.restart();
    if (reduced) {
      showStill(input, scene, winner);
      return;
    }
    return runShow(input, scene, winner);
    // One show per scene and winner.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scene, winner, reduced]);
}

export interface ControlsInput {
  actions: DigActions;
  act: RefObject<DigActions>;
  scene: SceneHandle | null;
  winner: ProjectRowDto | null;
  revealed: boolean;
  setRevealed: Dispatch<SetStateAction<boolean>>;
  soundsOn: boolean;
  reduced: boolean;
  stage: Stage;
  skipButton: RefObject<HTMLButtonElement | null>;
}

/** Skip, the late soundtrack and the keys handed to the dig; answers Skip for its button. */
export function useCinematicControls({ actions, act, scene, winner, revealed, setRevealed, soundsOn, reduced, stage, skipButton }: ControlsInput) {
  const { root, run } = stage;
  // Sounds turned on mid-show pick the soundtrack up at the matching offset.
  useEffect(() => {
    const r = run.current;
    if (r && soundsOn && !reduced && crateDigSounds.show === null) void crateDigSounds.startSoundtrack(r.start);
  }, [soundsOn, reduced, run]);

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
  return skip;
}
