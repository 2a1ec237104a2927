// Dropping audio files on a project row links them to it as bounces.

import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshBounceViews } from "../../core/cache";
import type { ProjectRowDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { onDragDrop } from "../../core/shell";

const AUDIO = /\.(wav|aif|aiff|flac|mp3)$/i;
export const NOT_AUDIO = "Only audio files can be linked as bounces.";

export function splitAudio(paths: readonly string[]): { audio: string[]; other: number } {
  const audio = paths.filter((p) => AUDIO.test(p));
  return { audio, other: paths.length - audio.length };
}

export const linkedText = (n: number, project: string) => (n === 1 ? `Linked 1 bounce to ${project}.` : `Linked ${n} bounces to ${project}.`);

function rowAt(x: number, y: number): HTMLElement | null {
  const r = window.devicePixelRatio || 1;
  return (document.elementFromPoint(x / r, y / r) as HTMLElement | null)?.closest<HTMLElement>("[data-row-id]") ?? null;
}

/** Follows the window's drag-and-drop while the projects page is mounted. */
export function useBounceFileDrop(rowsRef: React.RefObject<readonly ProjectRowDto[]>) {
  const qc = useQueryClient();
  const marked = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const mark = (el: HTMLElement | null) => {
      if (marked.current === el) return;
      marked.current?.removeAttribute("data-drop-target");
      el?.setAttribute("data-drop-target", "true");
      marked.current = el;
    };
    const link = async (project: ProjectRowDto, paths: string[]) => {
      const { audio, other } = splitAudio(paths);
      if (audio.length === 0) {
        toast.error(NOT_AUDIO);
        return;
      }
      const linked: number[] = [];
      for (const p of audio) {
        try {
          linked.push((await api.bounceLinkFile(project.id, p, "drop")).id);
        } catch (e) {
          showError(e);
        }
      }
      if (other > 0) toast.error(NOT_AUDIO);
      await refreshBounceViews(qc);
      if (linked.length > 0)
        toast.success(linkedText(linked.length, project.name), {
          action: {
            label: "Undo",
            onClick: () =>
              void (async () => {
                for (const id of linked) await api.bounceLink(id, null).catch((e: unknown) => showError(e));
                await refreshBounceViews(qc);
              })(),
          },
        });
    };
    let off: (() => void) | null = null;
    let gone = false;
    onDragDrop((e) => {
      if (e.type === "enter" || e.type === "over") mark(rowAt(e.position.x, e.position.y));
      else if (e.type === "leave") mark(null);
      else {
        const row = rowAt(e.position.x, e.position.y);
        mark(null);
        const project = row ? rowsRef.current?.find((r) => String(r.id) === row.dataset.rowId) : undefined;
        if (project) void link(project, e.paths);
      }
    })
      .then((u) => (gone ? u() : (off = u)))
      .catch(() => {});
    return () => {
      gone = true;
      off?.();
      mark(null);
    };
  }, [qc, rowsRef]);
}
