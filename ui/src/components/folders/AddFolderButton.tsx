import { useQueryClient } from "@tanstack/react-query";
import { FolderPlus } from "lucide-react";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { RootKindDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { queryKeys } from "../../core/queryKeys";
import { openDialog } from "../../core/shell";

export const PICKER_TITLES: Record<RootKindDto, string> = {
  projects: "Choose folders that contain Ableton projects",
  samples: "Choose folders that contain samples",
  presets: "Choose folders that contain presets",
  plugins: "Choose folders that contain plugins",
};

/**
 * Adds folders in turn and answers the ones added. The first refusal is shown
 * and stops the rest; the folders added before it stay added.
 */
export async function addRootsInTurn(paths: readonly string[], kind: RootKindDto | null): Promise<string[]> {
  const added: string[] = [];
  for (const p of paths) {
    try {
      await api.addRoot(p, kind);
    } catch (e) {
      showError(e);
      break;
    }
    added.push(p);
  }
  return added;
}

/** Asks for folders and adds each in turn; stops at the first refusal. */
export function AddFolderButton({
  kind = "projects",
  variant = "primary",
  label = "Add folder",
  onAdded,
}: {
  kind?: RootKindDto;
  variant?: "primary" | "secondary";
  label?: string;
  onAdded?: (paths: string[]) => void;
}) {
  const qc = useQueryClient();
  const run = async () => {
    let paths: string[] | null;
    try {
      paths = await openDialog({ title: PICKER_TITLES[kind], directory: true, multiple: true });
    } catch (e) {
      showError(e);
      return;
    }
    if (!paths || paths.length === 0) return;
    const added = await addRootsInTurn(paths, kind);
    if (added.length === 0) return;
    await refreshLibraryViews(qc);
    if (kind === "plugins") await qc.invalidateQueries({ queryKey: queryKeys.doctor });
    onAdded?.(added);
  };
  return (
    <button type="button" className={`nd-btn ${variant === "primary" ? "nd-btn--primary" : ""}`} onClick={() => void run()}>
      <FolderPlus aria-hidden="true" />
      {label}
    </button>
  );
}
