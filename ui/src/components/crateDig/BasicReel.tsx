// The basic reel: a strip of project tiles that slides to a stop under a
// centre marker, with ticks and a thump, then the picked project's card.
// The strip moves by transform only, from one animation-frame loop per run.

import { useEffect, useLayoutEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { Dices } from "lucide-react";
import type { CrateDigDto, ProjectRowDto } from "../../core/dto";
import { KeyBadge } from "../../pages/projects/ProjectsTable";
import { useCover, type DigActions } from "./CrateDig";
import { bezier, motion, pickStop, planSounds, readMotion, type Motion, type Timeline } from "./motion";
import { dateLong, dateShort, EscClose, parentFolder, ResultActions, SoundToggle, StyleMenu, tempoText, TEXT, versionLong, versionShortForm } from "./parts";
import { crateDigSounds } from "./sounds";
import { followDig } from "./store";
import { readDuration } from "../../theme/tokens";

let runs = 0;

type Phase = { kind: "waiting" } | { kind: "few" } | { kind: "running"; dig: CrateDigDto; m: Motion; start: number } | { kind: "revealed"; dig: CrateDigDto; m: Motion };

export function BasicReel({
  spins,
  actions,
  soundsOn,
  reduced,
  filtered,
  finishedNote,
}: {
  spins: number;
  actions: DigActions;
  soundsOn: boolean;
  reduced: boolean;
  filtered: boolean;
  finishedNote: boolean;
}) {
  const box = useCover("main");
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const reelBox = useRef<HTMLDivElement>(null);
  const pick = useRef<HTMLDivElement>(null);
  const status = useRef<HTMLDivElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const els: ReelEls = { strip, reelBox, pick, status };
  const { tl, curves } = useRef(readMotion()).current;
  const act = useRef(actions);
  act.current = actions;

  usePanelEntrance(panel, reduced, tl, curves);
  const { phase, setPhase, pool, note, setNote } = useReelRuns(spins, reduced, tl, curves, act);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  useReelFrames(phase, setPhase, tl, curves, els);

  const winner: ProjectRowDto | null = phase.kind === "revealed" || phase.kind === "running" ? (phase.dig.reel[phase.dig.win_index] ?? null) : null;
  const revealed = phase.kind === "revealed";

  // The reveal: select, announce, and the card rises in with the focus on "Open in Live".
  useEffect(() => {
    if (phase.kind !== "revealed" || !winner) return;
    act.current.reveal(winner);
    setNote(TEXT.endNote(winner.name));
    const el = card.current;
    if (el?.animate && !reduced) el.animate([{ opacity: 0, transform: "translateY(6px)" }, { opacity: 1, transform: "none" }], { duration: tl.card, easing: `cubic-bezier(${curves.out.join(",")})` });
    el?.querySelector<HTMLElement>("[data-crate-dig-open]")?.focus();
  }, [phase, winner, reduced, tl.card, curves.out, setNote]);

  const skip = () => {
    const p = phaseRef.current;
    if (p.kind !== "running") return;
    const t = performance.now() - p.start;
    if (t >= tl.lockEnd) return;
    if (crateDigSounds.enabled) crateDigSounds.playLanding();
    else crateDigSounds.cancel();
    setPhase({ kind: "revealed", dig: p.dig, m: p.m });
  };

  useEffect(() => {
    actions.keys({ root: root.current, revealed, skip, open: () => winner && actions.open(winner) });
  });
  useEffect(() => () => actions.keys(null), [actions]);

  if (!box) return null;
  return (
    <div className="ndx-crate" style={{ left: box.left, top: box.top, width: box.width, height: box.height }}>
      <div className="ndx-crate__scrim" aria-hidden="true" />
      <div ref={(el) => {
        panel.current = el;
        root.current = el;
      }} className="ndx-crate__panel" role="dialog" aria-modal="true" aria-labelledby="crate-dig-title" tabIndex={-1}>
        <ReelHead actions={actions} soundsOn={soundsOn} filtered={filtered} />
        {phase.kind === "few" ? (
          <div className="ndx-crate__few" role="status">
            {TEXT.tooFew}
            {finishedNote && ` ${TEXT.finishedOut}`}
          </div>
        ) : (
          <ReelStrip phase={phase} els={els} />
        )}
        {phase.kind !== "few" && <ReelFoot phase={phase} winner={winner} pool={pool} reduced={reduced} skip={skip} card={card} status={status} actions={actions} />}
        <div className="sr-only" aria-live="polite">
          {reduced && note === TEXT.startNote ? "" : note}
        </div>
      </div>
    </div>
  );
}

type Curves = ReturnType<typeof readMotion>["curves"];

/** The elements a run moves, by transform and opacity only. */
interface ReelEls {
  strip: RefObject<HTMLDivElement | null>;
  reelBox: RefObject<HTMLDivElement | null>;
  pick: RefObject<HTMLDivElement | null>;
  status: RefObject<HTMLDivElement | null>;
}

/** The panel slides down from 10 px above and fades in; with reduced motion it only fades. */
function usePanelEntrance(panel: RefObject<HTMLDivElement | null>, reduced: boolean, tl: Timeline, curves: Curves) {
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el?.animate) return;
    const ease = `cubic-bezier(${curves.out.join(",")})`;
    if (reduced) el.animate([{ opacity: 0 }, { opacity: 1 }], { duration: tl.fade, easing: ease });
    else el.animate([{ opacity: 0, transform: "translateY(-10px)" }, { opacity: 1, transform: "none" }], { duration: readDuration("--dur-reveal-sheet", 240) * 1000, easing: ease });
    el.focus();
  }, [curves.out, reduced, tl.fade, panel]);
}

/** Each `spins` value is one run of one dig: its phase, the pool it drew from and the spoken note. */
function useReelRuns(spins: number, reduced: boolean, tl: Timeline, curves: Curves, act: RefObject<DigActions>) {
  const [phase, setPhase] = useState<Phase>({ kind: "waiting" });
  const [pool, setPool] = useState<number | null>(null);
  const [note, setNote] = useState("");
  const openedAt = useRef(performance.now());
  const firstRun = useRef(true);
  useEffect(() => {
    setPhase({ kind: "waiting" });
    setPool(null);
    return followDig(
      spins,
      (dig) => {
        setPool(dig.pool);
        if (dig.reel.length === 0 || !dig.reel[dig.win_index]) {
          setPhase({ kind: "few" });
          return;
        }
        const m = motion(tl, dig.win_index, pickStop(), curves);
        const now = performance.now();
        const start = firstRun.current ? Math.max(now, openedAt.current + tl.lead) : now;
        firstRun.current = false;
        if (reduced) {
          crateDigSounds.playLanding();
          setPhase({ kind: "revealed", dig, m });
          return;
        }
        crateDigSounds.schedule(planSounds(m, crateDigSounds.mixing, ++runs), start);
        setNote(TEXT.startNote);
        setPhase({ kind: "running", dig, m, start });
      },
      () => act.current.close(),
    );
  }, [spins, tl, curves, reduced, act]);
  return { phase, setPhase, pool, note, setNote };
}

/** The run's frame loop, until the end; the reveal happens at the selection. */
function useReelFrames(phase: Phase, setPhase: Dispatch<SetStateAction<Phase>>, tl: Timeline, curves: Curves, els: ReelEls) {
  const out = useRef(bezier(curves.out)).current;
  // Places the strip and the winning tile for a moment of the run.
  const draw = (m: Motion, t: number, win: number) => {
    const width = els.reelBox.current?.clientWidth ?? 0;
    if (els.strip.current) els.strip.current.style.transform = `translate3d(${width / 2 - m.pos(t)}px,0,0)`;
    const lift = out(Math.max(0, Math.min(1, (t - tl.liftBegin) / tl.lift)));
    const pick = els.pick.current;
    if (pick) {
      pick.style.left = `${win * 176}px`;
      pick.style.transform = `scale(${1 + 0.04 * lift})`;
      pick.style.setProperty("--lift", String(lift));
    }
    const fade = (tl.end - tl.selection) / 3.5;
    if (els.status.current) els.status.current.style.opacity = String(1 - Math.max(0, Math.min(1, (t - (tl.selection - fade)) / (2 * fade))));
  };

  useEffect(() => {
    if (phase.kind === "revealed") {
      draw(phase.m, tl.end, phase.dig.win_index);
      return;
    }
    if (phase.kind !== "running") return;
    let raf = 0;
    const step = () => {
      const t = performance.now() - phase.start;
      draw(phase.m, Math.max(0, t), phase.dig.win_index);
      if (t >= tl.selection) {
        setPhase({ kind: "revealed", dig: phase.dig, m: phase.m });
        return;
      }
      raf = requestAnimationFrame(step);
    };
    raf = requestAnimationFrame(step);
    return () => cancelAnimationFrame(raf);
    // draw reads only refs and constants of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [phase, tl]);
}

/** The title row: the style menu, sounds, Esc and Close. */
function ReelHead({ actions, soundsOn, filtered }: { actions: DigActions; soundsOn: boolean; filtered: boolean }) {
  return (
    <div className="ndx-crate__head">
      <Dices className="size-4 shrink-0 text-ink-muted" aria-hidden="true" />
      <div className="min-w-0 flex-1">
        <h2 id="crate-dig-title" className="text-[14px] font-medium text-ink">
          {TEXT.title}
        </h2>
        <p className="truncate text-[12px] text-ink-muted">{filtered ? TEXT.subtitleFiltered : TEXT.subtitle}</p>
      </div>
      <StyleMenu style="basic" onChoose={actions.chooseStyle} />
      <SoundToggle on={soundsOn} />
      <EscClose onClose={actions.close} />
    </div>
  );
}

/** The strip of tiles under the centre marker, with the winning tile's highlight. */
function ReelStrip({ phase, els }: { phase: Phase; els: ReelEls }) {
  const reel = phase.kind === "running" || phase.kind === "revealed" ? phase.dig.reel : [];
  return (
    <div ref={els.reelBox} className="ndx-crate__reel" aria-hidden="true">
      <div ref={els.strip} className="ndx-crate__strip" style={{ transform: `translate3d(${(els.reelBox.current?.clientWidth ?? 0) / 2 - 628.8}px,0,0)` }}>
        {reel.map((r, i) => (
          <Tile key={`${i}-${r.id}`} row={r} />
        ))}
        <div ref={els.pick} className="ndx-crate__pick" style={{ left: phase.kind === "running" || phase.kind === "revealed" ? phase.dig.win_index * 176 : 0 }} />
      </div>
      <div className="ndx-crate__dof ndx-crate__dof--near" />
      <div className="ndx-crate__dof ndx-crate__dof--far" />
      <div className="ndx-crate__marker" />
    </div>
  );
}

/** Under the reel: the status and Skip while it runs, the picked project's card once revealed. */
function ReelFoot({ phase, winner, pool, reduced, skip, card, status, actions }: { phase: Phase; winner: ProjectRowDto | null; pool: number | null; reduced: boolean; skip: () => void; card: RefObject<HTMLDivElement | null>; status: RefObject<HTMLDivElement | null>; actions: DigActions }) {
  const revealed = phase.kind === "revealed";
  return (
    <div className="ndx-crate__foot">
      {revealed && winner ? (
        <ResultCard cardRef={card} row={winner} actions={actions} />
      ) : (
        <div ref={status} className="flex w-full items-center gap-3">
          <span className="flex-1 truncate text-ink-muted" data-crate-dig-status="">
            {pool === null ? TEXT.waiting : TEXT.digging(pool)}
          </span>
          {!reduced && (
            <button type="button" className="nd-btn nd-btn--sm" disabled={phase.kind !== "running"} onClick={skip}>
              Skip <kbd className="nd-kbd">Space</kbd>
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function Tile({ row }: { row: ProjectRowDto }) {
  return (
    <div className="ndx-crate__tile">
      <div className="truncate text-[13px] font-medium text-ink">{row.name}</div>
      <div className="flex items-center gap-2 text-[12px] text-ink-muted tabular-nums">
        <KeyBadge row={row} />
        <span>{tempoText(row.tempo)}</span>
        <span className="ml-auto">{versionShortForm(row.live_version)}</span>
      </div>
    </div>
  );
}

function ResultCard({ row, actions, cardRef }: { row: ProjectRowDto; actions: DigActions; cardRef: React.RefObject<HTMLDivElement | null> }) {
  const folder = parentFolder(row.root_path);
  return (
    <div ref={cardRef} className="flex w-full min-w-0 items-center gap-3" data-crate-dig-card="">
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-2">
          <span className="truncate text-[14px] font-medium text-ink">{row.name}</span>
          <KeyBadge row={row} />
        </div>
        <div className="flex min-w-0 items-center gap-2 text-[12px] text-ink-muted tabular-nums">
          <span>{row.tempo === null ? "—" : `${tempoText(row.tempo)} BPM`}</span>
          <span aria-hidden="true">·</span>
          <span>{versionLong(row.live_version)}</span>
          <span aria-hidden="true">·</span>
          <span className="truncate" data-tip={folder.path} title={folder.path}>
            {folder.name}
          </span>
          <span aria-hidden="true">·</span>
          <span title={dateLong(row.mtime)}>Modified {dateShort(row.mtime)}</span>
        </div>
      </div>
      <ResultActions small onSpin={actions.spinAgain} onOpen={() => actions.open(row)} />
    </div>
  );
}
