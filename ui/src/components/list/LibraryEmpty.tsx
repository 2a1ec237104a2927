// The empty state of a list page whose library holds nothing yet: every list
// fills from the scan of the project folders, so each says the same about the
// scan running, a folder that cannot be read, or no folder added yet.

import { useRoots } from "../../core/hooks";
import { WORDS } from "../../core/platform";
import { useScanStore } from "../../state/scan";
import { AddFolderButton } from "../folders/AddFolderButton";
import { PrivacySettingsButton } from "../folders/FolderAccess";
import { EmptyState } from "./ListParts";

export function LibraryEmpty({ title, noneFound }: { title: string; noneFound: string }) {
  const scanRunning = useScanStore((s) => s.status === "running");
  const roots = useRoots("projects");
  const list = roots.data ?? [];
  const unreadable = list.some((r) => r.read_refused && r.drive_not_connected === null);
  return (
    <div className="p-6" data-testid="library-empty">
      {scanRunning ? (
        <EmptyState title={title} body="The scan is running, and this list fills when it finishes." />
      ) : unreadable ? (
        <EmptyState
          title="A folder can't be read"
          body={`${WORDS.system} is not letting Quorvelle read one of your project folders. ${WORDS.allowRead}, then scan again.`}
          action={
            <>
              <PrivacySettingsButton primary />
              <AddFolderButton variant="secondary" label="Add a project folder…" />
            </>
          }
        />
      ) : (
        <EmptyState
          title={title}
          body={list.length > 0 ? noneFound : "Add a project folder to fill this list."}
          action={<AddFolderButton variant="secondary" label="Add a project folder…" />}
        />
      )}
    </div>
  );
}
