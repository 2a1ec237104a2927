// The one way the interface starts a user scan.

import { useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { ScanEvent, SkippedRootDto } from "../../core/dto";
import { errorKind, showError } from "../../core/errors";
import { queryKeys } from "../../core/queryKeys";
import { useScanStore } from "../../state/scan";

export function useStartScan() {
  const qc = useQueryClient();
  return useCallback(
    (roots: string[] | null = null, force = false) => {
      const store = useScanStore.getState();
      if (store.status === "running") return;
      store.begin();
      const onEvent = (e: ScanEvent) => {
        useScanStore.getState().onEvent(e);
        if (e.type === "done" || e.type === "cancelled") {
          void refreshLibraryViews(qc);
          void qc.invalidateQueries({ queryKey: queryKeys.doctor });
          void qc.invalidateQueries({ queryKey: queryKeys.analysisStatus });
          if (e.type === "done") {
            const n = e.summary.projects_seen;
            toast.success(`Scanned ${n.toLocaleString()} ${n === 1 ? "project" : "projects"}`);
          }
        } else if (e.type === "failed") {
          showError({ kind: e.kind, message: e.message });
        }
      };
      api.startScan(roots, force, onEvent).catch((rejection: unknown) => {
        const r = (typeof rejection === "object" && rejection !== null ? rejection : {}) as { message?: unknown; skipped_roots?: unknown };
        const message = typeof r.message === "string" ? r.message : typeof rejection === "string" ? rejection : "";
        useScanStore.getState().onEvent({
          type: "failed",
          kind: errorKind(rejection) ?? "other",
          message,
          skipped_roots: Array.isArray(r.skipped_roots) ? (r.skipped_roots as SkippedRootDto[]) : [],
        });
        showError(rejection);
      });
    },
    [qc],
  );
}
