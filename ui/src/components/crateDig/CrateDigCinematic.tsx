// The cinematic: a full-window 3D stage (its own module, loaded on demand)
// with overlay layers driven by the show's time. Falls back to the basic reel
// when the scene cannot load, loses its context or fails while drawing.

import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { CrateDigFallbackDto, CrateDigQualityDto, ProjectRowDto } from "../../core/dto";
import { describeKey, keyHue } from "../../pages/projects/model";
import { useUiStore } from "../../state/ui";
import { CinematicFrame, useCover, type DigActions } from "./CrateDig";
import { dateShort, EscClose, ResultActions, SoundToggle, StyleMenu, TEXT, versionLong } from "./parts";
import { loadScene as defaultLoadScene } from "./sceneLoader";
import { layout, RUNGS, STILL_T, type CreateScene, type Layout } from "./show";
import { useCinematicControls, useCinematicDig, useCinematicScene, useCinematicShow, useFallback, type ShowRun, type Stage } from "./useCinematic";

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

const SWATCH = new Set(["set", "disagree", "detected"]);

export default function CrateDigCinematic({ spins, actions, soundsOn, quality, reduced, onFallback, loadScene = defaultLoadScene }: CinematicProps) {
  const box = useCover("[data-wheel-shell]");
  const canvas = useRef<HTMLCanvasElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const skipButton = useRef<HTMLButtonElement>(null);
  const layerEls = useRef(new Map<string, HTMLElement>());
  const bar = useRef<HTMLDivElement>(null);
  const [revealed, setRevealed] = useState(false);
  const [skipReady, setSkipReady] = useState(false);
  const run = useRef<ShowRun | null>(null);
  const act = useRef(actions);
  act.current = actions;
  const fallback = useFallback(onFallback);
  const zoom = useUiStore((s) => s.textScale);
  const stage: Stage = { root, layerEls, bar, run };

  const scene = useCinematicScene(canvas, quality, loadScene, fallback);
  const dig = useCinematicDig(spins, act, fallback, setRevealed);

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

  useCinematicShow({ scene, winner, reduced, quality, stage, act, fallback, setSkipReady, setRevealed });
  const skip = useCinematicControls({ actions, act, scene, winner, revealed, setRevealed, soundsOn, reduced, stage, skipButton });

  const reg = (name: string) => (el: HTMLElement | null) => {
    if (el) layerEls.current.set(name, el);
    else layerEls.current.delete(name);
  };

  if (!box) return null;
  const corner = { reg, actions, soundsOn, skipButton, skipReady, revealed, skip };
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
        {winner && <WinnerLayers winner={winner} width={box.width} lay={lay} reg={reg} revealed={revealed} actions={actions} />}
        <Corner {...corner} end={false} />
        <Corner {...corner} end={true} />
        <div ref={reg("cover")} className="ndx-cine__cover" />
      </div>
    </CinematicFrame>
  );
}

type Reg = (name: string) => (el: HTMLElement | null) => void;

/** The top-right controls: Skip while the show runs, Esc and Close at its end. */
function Corner({ end, reg, actions, soundsOn, skipButton, skipReady, revealed, skip }: { end: boolean; reg: Reg; actions: DigActions; soundsOn: boolean; skipButton: RefObject<HTMLButtonElement | null>; skipReady: boolean; revealed: boolean; skip: () => void }) {
  return (
    <div ref={reg(end ? "cornerEnd" : "corner")} className="ndx-cine__layer flex items-center gap-2" style={{ top: 14, right: 16, opacity: 0 }}>
      <StyleMenu style="cinematic" onChoose={actions.chooseStyle} />
      <SoundToggle on={soundsOn} />
      {end ? (
        <EscClose onClose={actions.close} />
      ) : (
        <button ref={skipButton} type="button" className="nd-btn nd-btn--sm" disabled={!skipReady || revealed} onClick={skip}>
          Skip <kbd className="nd-kbd">Space</kbd>
        </button>
      )}
    </div>
  );
}

/** The winner's layers: its title, the file's double-click area, the hint, its facts and the actions. */
function WinnerLayers({ winner, width, lay, reg, revealed, actions }: { winner: ProjectRowDto; width: number; lay: Layout; reg: Reg; revealed: boolean; actions: DigActions }) {
  const key = describeKey(winner, useUiStore.getState().showKeyConfidence);
  const hue = SWATCH.has(key.state) ? keyHue(key.shown) : null;
  return (
    <>
      <div ref={reg("title")} className="ndx-cine__layer inset-x-0 flex flex-col items-center" style={{ top: lay.eyebrow, opacity: 0 }}>
        <span className="nd-label text-ink-muted">{TEXT.title}</span>
        <span className="ndx-cine__title mt-1 max-w-[80%] truncate" style={{ marginTop: lay.title - lay.eyebrow - 18 }}>
          {winner.name}
        </span>
      </div>
      <div
        className="absolute"
        style={{ left: (width - lay.fileW) / 2, top: lay.fileTop, width: lay.fileW, height: lay.fileH }}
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
            {key.shown ?? "—"}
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
