// What the bounce views do: play a bounce after asking whether it can play,
// answer suggestions with an undo, link chosen files, and open the two
// dialogs from anywhere.

import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useState } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import { getPlaybackState, pausePlayback, toggleBounce } from "../../audio/AudioPlayer";
import { api } from "../../core/api";
import { refreshBounceViews } from "../../core/cache";
import type { BounceAnswerDto, BounceSuggestionDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { openDialog } from "../../core/shell";
import { linkedText } from "../../pages/projects/bounceDrop";
import { useUiStore } from "../../state/ui";
import { bounceStatusLine } from "./text";

interface BounceDialogs {
  /** The bounce being linked, and the project left out of the choices. */
  link: { bounceId: number; exclude: number | null } | null;
  /** The tray of unlinked bounces: one project's suggestions, or all of them (null). */
  tray: { projectId: number | null } | null;
  openLink: (bounceId: number, exclude?: number | null) => void;
  closeLink: () => void;
  openTray: (projectId: number | null) => void;
  closeTray: () => void;
}

export const useBounceDialogs = create<BounceDialogs>()((set) => ({
  link: null,
  tray: null,
  openLink: (bounceId, exclude = null) => set({ link: { bounceId, exclude } }),
  closeLink: () => set({ link: null }),
  openTray: (projectId) => set({ tray: { projectId } }),
  closeTray: () => set({ tray: null }),
}));

/**
 * Plays or pauses a bounce. A bounce that is not the one playing is first
 * asked about: the reason it cannot play comes back instead of playing.
 */
export async function playBounceChecked(bounceId: number): Promise<string | null> {
  const current = useUiStore.getState().playingBounceId === bounceId;
  if (current && getPlaybackState().status === "playing") {
    pausePlayback();
    return null;
  }
  const preview = await api.bouncePreview(bounceId);
  const line = bounceStatusLine(preview.status, preview.drive_away);
  if (line) return line;
  toggleBounce(bounceId);
  return null;
}

/** A row's play action: remembers the reason the bounce could not play, clears it when it plays. */
export function useBouncePlay(bounceId: number) {
  const [line, setLine] = useState<string | null>(null);
  const play = useCallback(() => {
    playBounceChecked(bounceId)
      .then(setLine)
      .catch((e: unknown) => showError(e));
  }, [bounceId]);
  return { line, play };
}

/** Answers to suggestions, each with an "Undo" on its toast. */
export function useSuggestionAnswers() {
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const send = useCallback(
    async (request: () => Promise<BounceAnswerDto>, message: string) => {
      setBusy(true);
      try {
        const reply = await request();
        toast.success(message, {
          action: {
            label: "Undo",
            onClick: () =>
              void api
                .bounceAnswerUndo(reply.undo_token)
                .catch((e: unknown) => showError(e))
                .finally(() => void refreshBounceViews(qc)),
          },
        });
      } catch (e) {
        showError(e);
      } finally {
        setBusy(false);
        void refreshBounceViews(qc);
      }
    },
    [qc],
  );
  const reply = useCallback(
    (s: BounceSuggestionDto, answer: "yes" | "no") =>
      send(
        () => api.bounceSuggestionAnswer(s.bounce.id, s.project_id, answer),
        answer === "yes" ? `Linked to ${s.project_name}.` : `Won't suggest it for ${s.project_name} again.`,
      ),
    [send],
  );
  const notFromThisSet = useCallback(
    (bounceId: number) => send(() => api.bounceUnlinkMatch(bounceId), "Back in Unlinked bounces. Quorvelle won't match it to this set again."),
    [send],
  );
  return { reply, notFromThisSet, busy };
}

export const AUDIO_EXTENSIONS = ["wav", "aif", "aiff", "flac", "mp3"];

/** The file picker flow: each chosen file is linked in turn; one toast counts the links made. */
export function useLinkBounceFiles(projectId: number, projectName: string) {
  const qc = useQueryClient();
  return useCallback(async () => {
    let paths: string[] | null;
    try {
      paths = await openDialog({ title: "Choose bounces to link to this project", multiple: true, extensions: AUDIO_EXTENSIONS });
    } catch (e) {
      showError(e);
      return;
    }
    if (!paths || paths.length === 0) return;
    let linked = 0;
    for (const p of paths) {
      try {
        await api.bounceLinkFile(projectId, p, "picker");
        linked++;
      } catch (e) {
        showError(e);
      }
    }
    await refreshBounceViews(qc);
    if (linked > 0) toast.success(linkedText(linked, projectName));
  }, [qc, projectId, projectName]);
}

/** Forgets a bounce: it leaves every list and is not listed again. */
export function forgetBounce(bounceId: number, qc: Parameters<typeof refreshBounceViews>[0]) {
  return api
    .bounceForget(bounceId)
    .then(() => toast.success("Not a bounce. Quorvelle won't list it again."))
    .catch((e: unknown) => showError(e))
    .finally(() => void refreshBounceViews(qc));
}
