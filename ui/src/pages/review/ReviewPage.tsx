// The review page: one sound of "Not sure yet" at a time, filed under a
// family or skipped. The walk goes over the list as it was when the page
// opened, so filing never shortens it under the user's hands.

import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { currentKey, getPlaybackStatus, stopPlayback, toggleSample } from "../../audio/AudioPlayer";
import { PageHeader } from "../../components/frame/PageHeader";
import { EmptyState } from "../../components/list/ListParts";
import { ProgressMeter } from "../../components/ui/ProgressMeter";
import { ReasonButton } from "../../components/ui/ReasonButton";
import { doneLines, familyNoun, noGuessText, REVIEW_TITLE, reviewTip, usedIn } from "../../components/filing/words";
import type { ReviewItemDto, SampleFamilyDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { displayName, shortenPath } from "../../core/format";
import { useAutoPlaylists, useSampleFamilies, useSorterOn, useSorterReviewQueue } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { useUiStore } from "../../state/ui";
import { SamplePlayerStrip } from "../samples/PlayerStrip";
import { reviewAction } from "./keys";

const OPEN_NOT_SURE = "Open “Not sure yet”";

const folderOf = (path: string | null) => (path && path.lastIndexOf("/") > 0 ? path.slice(0, path.lastIndexOf("/")) : null);

interface Walk {
  /** When the page last asked for the queue; only an answer after it fixes the list. */
  askedAt: number;
  list: ReviewItemDto[] | null;
  position: number;
  filed: number;
  pick: { at: number; family: string } | null;
}

const freshWalk = (): Walk => ({ askedAt: Date.now(), list: null, position: 0, filed: 0, pick: null });

export function ReviewPage() {
  const queue = useSorterReviewQueue();
  const families = useSampleFamilies();
  const sorterOn = useSorterOn();
  const cardRef = useRef<HTMLElement>(null);
  const w = useReviewWalk(queue, families.data);
  const { walk, list, total, current, chosen, done } = w;
  const act = useReviewActions(w, queue, cardRef);
  useReviewKeys(act, current, families.data);

  // The card takes the focus whenever it shows another sound.
  const currentId = current?.sample_id ?? null;
  useEffect(() => {
    if (currentId !== null) cardRef.current?.focus();
  }, [currentId, walk.position]);

  let body;
  if (w.failed) {
    body = (
      <EmptyState
        title="Review didn’t open"
        body={errorSentence(queue.error).sentence}
        action={
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => void queue.refetch()}>
            Try again
          </button>
        }
      />
    );
  } else if (list === null) {
    body = <div className="min-h-48" aria-busy="true" aria-label="Loading the sounds to review" />;
  } else if (total === 0 || done) {
    body = <ReviewEnd total={total} filed={walk.filed} sorterOn={sorterOn} close={act.close} startAgain={act.startAgain} />;
  } else if (current) {
    body = (
      <ReviewCard
        key={walk.position}
        cardRef={cardRef}
        item={current}
        families={families.data ?? []}
        chosen={chosen}
        chosenLabel={w.chosenLabel}
        sorterOn={sorterOn}
        filing={act.filing}
        onPick={act.pick}
        onFile={() => void act.fileIt()}
        onNext={act.next}
      />
    );
  }

  const shownPosition = done ? total : walk.position;
  return (
    <div className="reveal-page flex h-full flex-col overflow-y-auto pb-5" data-testid="review-page">
      <PageHeader
        title={REVIEW_TITLE}
        tooltip={reviewTip(sorterOn)}
        actions={
          <>
            {list !== null && total > 0 && (
              <>
                <span className="num text-body text-ink-muted">
                  {Math.min(walk.position + 1, total).toLocaleString()} of {total.toLocaleString()}
                </span>
                <ProgressMeter label="Review progress" value={shownPosition} max={total} />
              </>
            )}
            <button type="button" className="nd-btn nd-btn--sm" onClick={act.close}>
              Close
            </button>
          </>
        }
      />
      <div className="mt-5 px-5">{body}</div>
    </div>
  );
}

type ReviewQueue = ReturnType<typeof useSorterReviewQueue>;

/** The walk over the queue as it first answered, and where it stands: the current sound, its chosen family, done or failed. */
function useReviewWalk(queue: ReviewQueue, families: SampleFamilyDto[] | undefined) {
  const [walk, setWalk] = useState(freshWalk);

  // The first answer after the page asked becomes the walk's list for good.
  if (walk.list === null && queue.isSuccess && queue.dataUpdatedAt >= walk.askedAt) setWalk({ ...walk, list: queue.data });

  const list = walk.list;
  const total = list?.length ?? 0;
  const current = list && walk.position < total ? list[walk.position]! : null;
  const chosen = current ? (walk.pick?.at === walk.position ? walk.pick.family : current.guess) : null;
  const chosenLabel = chosen ? (families?.find((f) => f.slug === chosen)?.label ?? current?.guess_label ?? chosen) : null;
  const failed = list === null && queue.isError && queue.errorUpdatedAt >= walk.askedAt && !queue.isFetching;
  const done = list !== null && total > 0 && walk.position >= total;
  return { walk, setWalk, list, total, current, chosen, chosenLabel, failed, done };
}

/** What the page's buttons and keys do: close, skip, file, pick a family, start again. */
function useReviewActions({ current, chosen, setWalk }: ReturnType<typeof useReviewWalk>, queue: ReviewQueue, cardRef: React.RefObject<HTMLElement | null>) {
  const qc = useQueryClient();
  const autos = useAutoPlaylists();
  const [filing, setFiling] = useState(false);
  const filingRef = useRef(false);

  const close = () => {
    const notSure = autos.data?.find((p) => p.auto_key === "not_sure");
    if (notSure) useUiStore.getState().openPlaylist(notSure.id, "samples");
    else useUiStore.getState().setPage("samples");
  };

  const moveOn = () => {
    if (!current) return;
    const key = currentKey();
    if (key?.kind === "sample" && key.id === current.sample_id && getPlaybackStatus() !== "idle") stopPlayback();
    setWalk((w) => ({ ...w, position: w.position + 1, pick: null }));
  };

  const next = () => {
    if (!filingRef.current) moveOn();
  };

  const fileIt = async () => {
    if (!current || !chosen || filingRef.current) return;
    filingRef.current = true;
    setFiling(true);
    try {
      await runWrite(qc, "sampleLabelSet", current.sample_id, chosen, null);
      setWalk((w) => ({ ...w, filed: w.filed + 1 }));
      moveOn();
    } catch (e) {
      showError(e);
    } finally {
      filingRef.current = false;
      setFiling(false);
    }
  };

  const pick = (family: string) => {
    setWalk((w) => ({ ...w, pick: { at: w.position, family } }));
    cardRef.current?.focus();
  };

  const startAgain = () => {
    setWalk(freshWalk());
    void queue.refetch();
  };
  return { filing, close, next, fileIt, pick, startAgain };
}

/** The page's keys, listened to on the window while it shows. */
function useReviewKeys(act: ReturnType<typeof useReviewActions>, current: ReviewItemDto | null, families: SampleFamilyDto[] | undefined) {
  const onKey = useEffectEvent((e: KeyboardEvent) => {
    const action = reviewAction(e, e.target instanceof Element ? e.target : null);
    if (!action) return;
    if (action.kind === "close") {
      e.preventDefault();
      act.close();
      return;
    }
    if (!current) return;
    e.preventDefault();
    if (action.kind === "file") void act.fileIt();
    else if (action.kind === "next") act.next();
    else if (action.kind === "play") toggleSample(current.sample_id, { download: true });
    else {
      const family = families?.[action.place - 1];
      if (family) act.pick(family.slug);
    }
  });

  useEffect(() => {
    const listener = (e: KeyboardEvent) => onKey(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}

/** An empty queue, or the end of the walk with what was filed. */
function ReviewEnd({ total, filed, sorterOn, close, startAgain }: { total: number; filed: number; sorterOn: boolean; close: () => void; startAgain: () => void }) {
  if (total === 0)
    return (
      <EmptyState
        title="Nothing to review"
        body="“Not sure yet” is empty — every sound you use has a place."
        action={
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={close}>
            {OPEN_NOT_SURE}
          </button>
        }
      />
    );
  return (
    <EmptyState
      title="Done"
      body={doneLines(total, filed, sorterOn).map((line) => (
        <p key={line}>{line}</p>
      ))}
      action={
        <>
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={close}>
            {OPEN_NOT_SURE}
          </button>
          <button type="button" className="nd-btn nd-btn--sm" onClick={startAgain}>
            Start again
          </button>
        </>
      }
    />
  );
}

function ReviewCard({
  cardRef,
  item,
  families,
  chosen,
  chosenLabel,
  sorterOn,
  filing,
  onPick,
  onFile,
  onNext,
}: {
  cardRef: React.RefObject<HTMLElement | null>;
  item: ReviewItemDto;
  families: SampleFamilyDto[];
  chosen: string | null;
  chosenLabel: string | null;
  sorterOn: boolean;
  filing: boolean;
  onPick: (family: string) => void;
  onFile: () => void;
  onNext: () => void;
}) {
  const folder = folderOf(item.resolved_path);
  const facts = [folder ? displayName(shortenPath(folder, 2)) : null, usedIn(item.project_count)].filter(Boolean).join(" · ");
  const name = displayName(item.file_name);
  return (
    <section
      ref={cardRef}
      tabIndex={-1}
      aria-label={name}
      className="nd-panel mx-auto flex w-full max-w-2xl flex-col gap-4 p-5 text-body outline-none focus-visible:ring-1 focus-visible:ring-hairline-strong"
      data-testid="review-card"
    >
      <div className="min-w-0">
        <h2 className="nd-title truncate text-ink" title={displayName(item.resolved_path) ?? name}>
          {name}
        </h2>
        <p className="truncate text-ink-muted">{facts}</p>
      </div>
      <SamplePlayerStrip id={item.sample_id} name={name} path={item.resolved_path} />
      <p className="text-ink" data-testid="guess-line">
        {item.guess && item.guess_votes !== null ? (
          <>
            Best guess: {item.guess_label ?? item.guess}
            <span className="text-ink-muted">
              {" · "}it sounds like {item.guess_votes.toLocaleString()} of your {familyNoun(item.guess)}
            </span>
          </>
        ) : (
          <>
            No guess. <span className="text-ink-muted">{noGuessText(sorterOn, item.heard)}</span>
          </>
        )}
      </p>
      <div role="radiogroup" aria-label="Where it goes" className="flex flex-wrap gap-2">
        {families.map((f, i) => (
          <button
            key={f.slug}
            type="button"
            role="radio"
            aria-checked={f.slug === chosen}
            className={`nd-btn nd-btn--sm gap-2 ${f.slug === chosen ? "ndx-btn--active" : ""}`}
            onClick={() => onPick(f.slug)}
          >
            <span className="nd-kbd" aria-hidden="true">
              {i + 1}
            </span>
            {f.label}
          </button>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <ReasonButton className="nd-btn nd-btn--primary nd-btn--sm gap-2" reason={chosen ? null : "Pick a family first"} disabled={filing} onClick={onFile}>
          {chosen ? `File under ${chosenLabel}` : "File under…"}
          <span className="nd-kbd" aria-hidden="true">
            ⏎
          </span>
        </ReasonButton>
        <button type="button" className="nd-btn nd-btn--sm gap-2" aria-disabled={filing ? "true" : undefined} onClick={() => !filing && onNext()}>
          Next
          <span className="nd-kbd" aria-hidden="true">
            →
          </span>
        </button>
      </div>
      <p className="flex flex-wrap items-center gap-x-3 gap-y-1 text-label text-ink-muted" aria-label="Keys">
        <KeyHint keys="Space" what="plays" />
        <KeyHint keys="1–6" what="picks" />
        <KeyHint keys="⏎" what="files it" />
        <KeyHint keys="→" what="next" />
        <KeyHint keys="esc" what="closes" />
      </p>
    </section>
  );
}

function KeyHint({ keys, what }: { keys: string; what: string }) {
  return (
    <span className="inline-flex items-center gap-1">
      <kbd className="nd-kbd">{keys}</kbd>
      {what}
    </span>
  );
}
