// The tray of bounces waiting for a project: suggestions to answer from the
// keyboard, and the bounces nothing matched.

import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { api } from "../../core/api";
import type { BounceDto, BounceSuggestionDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { displayName, formatDay } from "../../core/format";
import { useBounceMatchStatus, useBounceSuggestions, useBouncesUnlinked } from "../../core/queries";
import { useUiStore } from "../../state/ui";
import { Modal } from "../ui/Modal";
import { forgetBounce, useBounceDialogs, useBouncePlay, useSuggestionAnswers } from "./actions";
import { PlayBounceButton, SuggestionRow } from "./BounceRows";
import { dateAndLength, isReachable, unlinkedReason } from "./text";

const PAGE = 50;

/** Files checked so far by the running pass, from its last "checking" event. */
export function checkedSoFar(progress: { type: string; files_done?: number } | null | undefined): number {
  return progress?.type === "checking" ? (progress.files_done ?? 0) : 0;
}

function UnlinkedRow({ bounce }: { bounce: BounceDto }) {
  const qc = useQueryClient();
  const { line, play } = useBouncePlay(bounce.id);
  const openLink = useBounceDialogs((s) => s.openLink);
  return (
    <li className="border-b border-hairline py-1.5" data-testid="unlinked-row">
      <div className="flex items-start gap-2">
        <PlayBounceButton bounce={bounce} play={play} disabled={!isReachable(bounce)} />
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 items-center gap-1.5 text-body text-ink">
            {bounce.version !== null && (
              <span className="nd-count shrink-0 tabular-nums" title={`Version ${bounce.version}`}>
                <span aria-hidden="true">V{bounce.version}</span>
                <span className="sr-only">Version {bounce.version}</span>
              </span>
            )}
            <span className="min-w-0 truncate" title={bounce.file_name}>
              {displayName(bounce.file_name)}
            </span>
          </div>
          <span className="block truncate text-[12px] text-ink-muted">{line ?? unlinkedReason(bounce)}</span>
        </div>
        <span className="shrink-0 pt-0.5 text-[12px] text-ink-muted tabular-nums">{dateAndLength(bounce, formatDay)}</span>
      </div>
      <div className="flex gap-2 pt-1 pl-8">
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => openLink(bounce.id, null)}>
          Link to a project…
        </button>
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => void forgetBounce(bounce.id, qc)}>
          Not a bounce
        </button>
      </div>
    </li>
  );
}

const KeyCap = ({ k, what }: { k: string; what: string }) => (
  <span className="flex items-center gap-1">
    <kbd className="nd-kbd">{k}</kbd>
    {what}
  </span>
);

function Tray({ projectId, onClose }: { projectId: number | null; onClose: () => void }) {
  const [limit, setLimit] = useState(PAGE);
  const [unlinkedLimit, setUnlinkedLimit] = useState(PAGE);
  const suggestions = useBounceSuggestions(projectId, limit);
  const unlinked = useBouncesUnlinked(unlinkedLimit);
  const status = useBounceMatchStatus();
  const answers = useSuggestionAnswers();
  const openLink = useBounceDialogs((s) => s.openLink);
  const entries = suggestions.data?.entries ?? [];
  const total = suggestions.data?.total ?? 0;
  const noMatch = projectId === null ? (unlinked.data?.no_match ?? []) : [];
  const noMatchCount = projectId === null ? (unlinked.data?.no_match_count ?? 0) : 0;
  const keys = useTrayKeys(entries, answers, openLink, onClose);
  const [noMatchOpen, setNoMatchOpen] = useState(false);

  const running = status.data?.running === true;
  const loaded = suggestions.isSuccess && (projectId !== null || unlinked.isSuccess);
  const nothing = loaded && entries.length === 0 && noMatch.length === 0;
  const failed = suggestions.error ?? (projectId === null ? unlinked.error : null);
  return (
    <div className="flex min-h-0 flex-col gap-3">
      {running && (
        <div className="flex items-center justify-between gap-2 text-body text-ink-muted" role="status">
          <span className="tabular-nums">Matching… {checkedSoFar(status.data?.progress).toLocaleString()} checked</span>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void api.bounceMatchStop().catch((e: unknown) => showError(e))}>
            Stop
          </button>
        </div>
      )}
      <div className="flex min-h-0 flex-col gap-3 overflow-y-auto" style={{ maxHeight: "60vh" }}>
        {!loaded && !failed && (
          <div className="flex flex-col gap-2" aria-busy="true" aria-label="Loading bounces">
            {["80%", "64%", "72%"].map((w) => (
              <div key={w} className="h-4 animate-pulse rounded-sm bg-raised" style={{ width: w }} />
            ))}
          </div>
        )}
        {failed && !loaded && (
          <p className="text-body text-loss" role="alert">
            Couldn't load the bounces. {errorSentence(failed).sentence}
          </p>
        )}
        {nothing && <p className="py-4 text-center text-body text-ink-muted">Nothing waiting.</p>}
        {entries.length > 0 && <SuggestedSection entries={entries} total={total} keys={keys} onMore={() => setLimit(limit + PAGE)} />}
        {noMatch.length > 0 && (
          <NoMatchSection
            noMatch={noMatch}
            count={noMatchCount}
            folded={entries.length > 0}
            open={noMatchOpen}
            onToggle={() => setNoMatchOpen(!noMatchOpen)}
            onMore={() => setUnlinkedLimit(unlinkedLimit + PAGE)}
          />
        )}
      </div>
      <div className="flex items-center justify-between gap-3">
        {entries.length > 0 ? (
          <div className="flex flex-wrap items-center gap-1.5 text-label text-ink-faint" aria-label="Keys">
            <KeyCap k="Y" what="yes" />·<KeyCap k="N" what="no" />·<KeyCap k="O" what="other" />·<KeyCap k="Space" what="play" />
          </div>
        ) : (
          <span />
        )}
        <button type="button" className="nd-btn nd-btn--sm" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

type Answers = ReturnType<typeof useSuggestionAnswers>;

/** The suggestions' roving focus and keys: arrows move, Y and N answer, O links elsewhere, Space plays, Return opens the project. */
function useTrayKeys(entries: BounceSuggestionDto[], answers: Answers, openLink: (bounceId: number, exclude?: number | null) => void, onClose: () => void) {
  const [focus, setFocus] = useState(0);
  const rows = useRef<(HTMLLIElement | null)[]>([]);
  const plays = useRef<({ current: (() => void) | null })[]>([]);
  // The position answered last: once the list changes the focus goes back there.
  const answeredAt = useRef<number | null>(null);
  const shownKey = entries.map((e) => `${e.bounce.id}-${e.project_id}`).join(",");
  const lastKey = useRef(shownKey);

  useEffect(() => {
    if (shownKey === lastKey.current) return;
    lastKey.current = shownKey;
    const at = answeredAt.current;
    if (at === null || entries.length === 0) return;
    answeredAt.current = null;
    const next = Math.min(at, entries.length - 1);
    setFocus(next);
    rows.current[next]?.focus();
  }, [shownKey, entries.length]);

  // An answer from a row's own buttons moves the focus on the same way as one from its keys.
  const answerAt = (index: number): Answers => ({
    ...answers,
    reply: (s, answer) => {
      answeredAt.current = index;
      return answers.reply(s, answer);
    },
  });

  const onRowKey = (e: KeyboardEvent<HTMLLIElement>, index: number) => {
    if (e.target !== e.currentTarget || e.metaKey || e.ctrlKey || e.altKey) return;
    const s = entries[index];
    if (!s) return;
    const move = (to: number) => {
      const i = Math.max(0, Math.min(entries.length - 1, to));
      setFocus(i);
      rows.current[i]?.focus();
    };
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    let handled = true;
    if (key === "ArrowDown") move(index + 1);
    else if (key === "ArrowUp") move(index - 1);
    else if ((key === "y" || key === "n") && !answers.busy) void answerAt(index).reply(s, key === "y" ? "yes" : "no"); else if (key === "o") openLink(s.bounce.id, null);
    else if (key === " ") plays.current[index]?.current?.();
    else if (key === "Enter") {
      const ui = useUiStore.getState();
      ui.selectProject(s.project_id);
      ui.setPage("projects");
      onClose();
    } else handled = false;
    if (handled) e.preventDefault();
  };
  return { focus, setFocus, rows, plays, answerAt, onRowKey };
}

function SuggestedSection({ entries, total, keys, onMore }: { entries: BounceSuggestionDto[]; total: number; keys: ReturnType<typeof useTrayKeys>; onMore: () => void }) {
  const { focus, setFocus, rows, plays, answerAt, onRowKey } = keys;
  return (
    <section aria-label="Suggested">
      <h3 className="mb-1 text-[12px] font-medium text-ink-muted">Suggested ({total.toLocaleString()})</h3>
      <ul>
        {entries.map((s, i) => {
          plays.current[i] ??= { current: null };
          return (
            <SuggestionRow
              key={`${s.bounce.id}-${s.project_id}`}
              ref={(el) => {
                rows.current[i] = el;
              }}
              suggestion={s}
              variant="tray"
              answers={answerAt(i)}
              playRef={plays.current[i]}
              rowProps={{
                tabIndex: i === Math.min(focus, entries.length - 1) ? 0 : -1,
                onFocus: (e) => e.target === e.currentTarget && setFocus(i),
                onKeyDown: (e) => onRowKey(e, i),
              }}
            />
          );
        })}
      </ul>
      {entries.length < total && (
        <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs mt-1" onClick={onMore}>
          Show more
        </button>
      )}
    </section>
  );
}

/** The bounces nothing matched; folded under a toggle while there are suggestions above. */
function NoMatchSection({ noMatch, count, folded, open, onToggle, onMore }: { noMatch: BounceDto[]; count: number; folded: boolean; open: boolean; onToggle: () => void; onMore: () => void }) {
  return (
    <section aria-label="No match">
      {folded && (
        <button type="button" className="flex items-center gap-1 text-[12px] font-medium text-ink-muted" aria-expanded={open} onClick={onToggle}>
          <ChevronRight className={`size-3.5 transition-transform ${open ? "rotate-90" : ""}`} aria-hidden="true" />
          No match ({count.toLocaleString()})
        </button>
      )}
      {(!folded || open) && (
        <>
          <ul>
            {noMatch.map((b) => (
              <UnlinkedRow key={b.id} bounce={b} />
            ))}
          </ul>
          {noMatch.length < count && (
            <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs mt-1" onClick={onMore}>
              Show more
            </button>
          )}
        </>
      )}
    </section>
  );
}

/** The tray the dialog store opens; mounted once by the frame. */
export function UnlinkedBouncesDialog() {
  const tray = useBounceDialogs((s) => s.tray);
  const close = useBounceDialogs((s) => s.closeTray);
  return (
    <Modal open={tray !== null} onDismiss={close} title="Unlinked bounces" maxWidth="40rem" testId="unlinked-bounces">
      {tray && <Tray projectId={tray.projectId} onClose={close} />}
    </Modal>
  );
}
