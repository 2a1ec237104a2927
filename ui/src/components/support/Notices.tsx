// The one-time notices of a start: the library adoption strip, the crash
// notice after an unclean exit and the offer to move into Applications. Each
// is decided once per page life.

import { useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";
import { api } from "../../core/api";
import type { AdoptionNoticeDto } from "../../core/dto";
import { showError, useBugReportStore } from "../../core/errors";
import { queryKeys } from "../../core/queryKeys";
import { Modal } from "../ui/Modal";
import { pageWasReloaded } from "../../state/pageReload";

// The adoption notice is taken once per page life; every later drawing shares the answer.
let adoption: Promise<AdoptionNoticeDto | null> | null = null;
function takeAdoption(): Promise<AdoptionNoticeDto | null> {
  adoption ??= api.adoptionNoticeTake().catch(() => null);
  return adoption;
}

interface NoticeState {
  adoption: AdoptionNoticeDto | null;
  adoptionDismissed: boolean;
  crashAnswered: boolean;
  moveDismissed: boolean;
}

export const useNoticeStore = create<NoticeState>()(() => ({ adoption: null, adoptionDismissed: false, crashAnswered: false, moveDismissed: false }));

export const ADOPTION_MOVED = "Your library from the earlier version moved over. The old copy is untouched.";
export const ADOPTION_IN_PLACE = "Your library couldn't move to the Quorvelle folder yet, so Quorvelle is using it where it is. It tries again next launch.";

export function AdoptionNotice() {
  const notice = useNoticeStore((s) => s.adoption);
  const dismissed = useNoticeStore((s) => s.adoptionDismissed);
  useEffect(() => {
    void takeAdoption().then((n) => n && useNoticeStore.setState({ adoption: n }));
  }, []);
  if (notice === null || dismissed) return null;
  return (
    <div role="status" className="flex shrink-0 items-center gap-3 border-b border-hairline bg-panel px-4 py-2 text-body text-ink" data-testid="adoption-notice">
      <span className="flex-1">{notice.kind === "moved" ? ADOPTION_MOVED : ADOPTION_IN_PLACE}</span>
      <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={() => useNoticeStore.setState({ adoptionDismissed: true })}>
        OK
      </button>
    </div>
  );
}

// A page loaded again after its process ended has said so already, and the
// record of that end is no crash of the last launch: it asks nothing.
export const useCrashNotice = () =>
  useQuery({ queryKey: queryKeys.crashNotice, queryFn: api.crashNotice, staleTime: Infinity, retry: false, enabled: !pageWasReloaded() });

export function CrashNotice() {
  const q = useCrashNotice();
  const answered = useNoticeStore((s) => s.crashAnswered);
  const openReport = useBugReportStore((s) => s.openReport);
  const answer = (report: boolean) => {
    if (useNoticeStore.getState().crashAnswered) return;
    useNoticeStore.setState({ crashAnswered: true });
    void api.crashNoticeDismiss().catch(() => {});
    if (report) openReport("Quorvelle closed unexpectedly last time.");
  };
  return (
    <Modal alert open={q.data != null && !answered} onDismiss={() => answer(false)} title="Quorvelle closed unexpectedly last time">
      <p className="text-ink-muted">Send a report so it can be fixed? You see everything before it goes.</p>
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => answer(false)}>
          Not now
        </button>
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => answer(true)}>
          Send a report…
        </button>
      </div>
    </Modal>
  );
}

export function moveSentence(place: string): string {
  return place === "translocated"
    ? "Quorvelle is running from a temporary copy macOS made, so it can't update itself."
    : "Quorvelle is running from the disk image you downloaded, so it can't update itself.";
}

export function MoveToApplicationsPrompt() {
  const q = useQuery({ queryKey: queryKeys.launchPlace, queryFn: api.launchPlace, staleTime: Infinity, retry: false });
  const dismissed = useNoticeStore((s) => s.moveDismissed);
  const [moving, setMoving] = useState(false);
  const moveRef = useRef<HTMLButtonElement>(null);
  const dismiss = () => useNoticeStore.setState({ moveDismissed: true });
  const move = async () => {
    setMoving(true);
    try {
      await api.moveToApplications();
      dismiss();
    } catch (e) {
      showError(e);
    } finally {
      setMoving(false);
    }
  };
  const place = q.data ?? null;
  return (
    <Modal alert open={place !== null && !dismissed} onDismiss={dismiss} title="Move Quorvelle to Applications?" initialFocus={moveRef}>
      <p className="text-ink-muted">
        {place !== null && moveSentence(place)}
        <br />
        <br />
        Move it to Applications and it opens from there.
      </p>
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={dismiss}>
          Not now
        </button>
        <button ref={moveRef} type="button" className="nd-btn nd-btn--primary nd-btn--sm" disabled={moving} onClick={() => void move()}>
          Move to Applications
        </button>
      </div>
    </Modal>
  );
}
