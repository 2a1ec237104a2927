// The playlist dialogs: new, rename (a playlist or a Curation), delete, the
// left-out sounds of a Curation and "Keep this sound out".

import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import type { AutoExclusionDto, PlaylistDto, PlaylistKindDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useAutoPlaylistExclusions } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { Modal } from "../../components/ui/Modal";
import { useUiStore } from "../../state/ui";
import { deleteFolderText, deleteToast, KEEP_OUT_TEACH, KEEP_OUT_TEXT, keepOutTitle, nameError, type NameTarget } from "./texts";
import { WORDS } from "../../core/platform";
import { displayName } from "../../core/format";

const SAMPLE_NOTE =
  "When you press Copy files, Quorvelle makes a folder for this playlist in your Playlists folder and copies its sounds into it. Your original files stay exactly where they are.";
const RENAME_FOLDER_NOTE = `The folder on your ${WORDS.computer} is renamed to match. If you added the Playlists folder to Live, nothing breaks.`;
const RENAME_CURATION_NOTE = "Only the name changes. Quorvelle keeps filling this list the same way.";

/** A name form: the field with its error underneath, a note, Cancel and the action. */
function NameForm({
  name,
  onName,
  error,
  note,
  action,
  busy,
  onSubmit,
  onCancel,
  placeholder,
}: {
  name: string;
  onName: (v: string) => void;
  error: string | null;
  note?: ReactNode;
  action: string;
  busy: boolean;
  onSubmit: () => void;
  onCancel: () => void;
  placeholder?: string;
}) {
  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        if (name.trim() !== "" && !busy) onSubmit();
      }}
    >
      <label className="flex flex-col gap-1.5">
        <span className="nd-label">Name</span>
        <input
          className="nd-input"
          autoFocus
          value={name}
          placeholder={placeholder}
          aria-invalid={error ? "true" : undefined}
          aria-describedby={error ? "playlist-name-error" : undefined}
          onChange={(e) => onName(e.target.value)}
        />
        {error && (
          <span id="playlist-name-error" className="text-[12px] text-loss" role="alert">
            {error}
          </span>
        )}
      </label>
      {note && <p className="text-ink-muted">{note}</p>}
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="nd-btn nd-btn--primary nd-btn--sm" disabled={name.trim() === "" || busy}>
          {action}
        </button>
      </div>
    </form>
  );
}

/** A name field's state: text, busy and the refusal shown under it. */
function useNameField(open: boolean, initial: string) {
  const [name, setName] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!open) return;
    setName(initial);
    setError(null);
    setBusy(false);
  }, [open, initial]);
  return { name, setName: (v: string) => (setName(v), setError(null)), error, setError, busy, setBusy };
}

export function NewPlaylistDialog({
  kind,
  open,
  onClose,
  onCreated,
}: {
  kind: PlaylistKindDto;
  open: boolean;
  onClose: () => void;
  onCreated: (p: PlaylistDto) => void;
}) {
  const qc = useQueryClient();
  const f = useNameField(open, "");
  const create = async () => {
    f.setBusy(true);
    try {
      const p = await runWrite(qc, "playlistCreate", kind, f.name);
      onClose();
      onCreated(p);
    } catch (e) {
      f.setError(nameError(e, f.name, "playlist"));
      f.setBusy(false);
    }
  };
  return (
    <Modal open={open} onDismiss={onClose} title="New playlist" testId="new-playlist-dialog">
      <NameForm
        name={f.name}
        onName={f.setName}
        error={f.error}
        placeholder="Kicks that work"
        note={kind === "samples" ? SAMPLE_NOTE : undefined}
        action="Create"
        busy={f.busy}
        onSubmit={() => void create()}
        onCancel={onClose}
      />
    </Modal>
  );
}

export function RenamePlaylistDialog({
  playlist,
  open,
  onClose,
}: {
  playlist: Pick<PlaylistDto, "id" | "name" | "folder_path" | "auto_key">;
  open: boolean;
  onClose: () => void;
}) {
  const qc = useQueryClient();
  const target: NameTarget = playlist.auto_key !== null ? "curation" : "playlist";
  const f = useNameField(open, playlist.name);
  const rename = async () => {
    f.setBusy(true);
    try {
      await runWrite(qc, "playlistRename", playlist.id, f.name);
      onClose();
    } catch (e) {
      f.setError(nameError(e, f.name, target));
      f.setBusy(false);
    }
  };
  const note = target === "curation" ? RENAME_CURATION_NOTE : playlist.folder_path ? RENAME_FOLDER_NOTE : undefined;
  return (
    <Modal open={open} onDismiss={onClose} title={target === "curation" ? "Rename Curation" : "Rename playlist"} testId="rename-playlist-dialog">
      <NameForm name={f.name} onName={f.setName} error={f.error} note={note} action="Rename" busy={f.busy} onSubmit={() => void rename()} onCancel={onClose} />
    </Modal>
  );
}

export function DeletePlaylistDialog({
  playlist,
  open,
  onClose,
}: {
  playlist: Pick<PlaylistDto, "id" | "name" | "kind" | "folder_path" | "copied">;
  open: boolean;
  onClose: () => void;
}) {
  const qc = useQueryClient();
  const [withFolder, setWithFolder] = useState(true);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (open) {
      setWithFolder(true);
      setBusy(false);
    }
  }, [open]);
  const hasFolder = playlist.folder_path !== null;
  const confirm = async () => {
    setBusy(true);
    try {
      const r = await runWrite(qc, "playlistDelete", playlist.id, hasFolder && withFolder);
      const ui = useUiStore.getState();
      if (ui.page === "playlist" && ui.selectedPlaylistId === playlist.id) ui.setPage(playlist.kind);
      onClose();
      toast.success(deleteToast(r));
    } catch (e) {
      showError(e);
      setBusy(false);
    }
  };
  return (
    <Modal open={open} onDismiss={onClose} title={`Delete “${displayName(playlist.name)}”?`} alert testId="delete-playlist-dialog">
      <p className="text-ink-muted">The playlist is removed from Quorvelle.</p>
      {hasFolder && (
        <div className="flex flex-col gap-2">
          <label className="flex items-start gap-2 text-ink">
            <input type="checkbox" className="mt-0.5" checked={withFolder} onChange={(e) => setWithFolder(e.target.checked)} />
            <span>{deleteFolderText(playlist.copied)}</span>
          </label>
          <p className="text-ink-muted">Your original sample files are never touched — only Quorvelle’s copies.</p>
        </div>
      )}
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="nd-btn ndx-btn--destructive nd-btn--sm" disabled={busy} onClick={() => void confirm()}>
          Delete playlist
        </button>
      </div>
    </Modal>
  );
}

export function LeftOutDialog({ playlist, open, onClose }: { playlist: Pick<PlaylistDto, "id" | "name">; open: boolean; onClose: () => void }) {
  const qc = useQueryClient();
  const list = useAutoPlaylistExclusions(playlist.id, open);
  const [busy, setBusy] = useState<string | null>(null);
  const putBack = async (x: AutoExclusionDto) => {
    setBusy(x.entity_key);
    try {
      await runWrite(qc, "autoPlaylistUnexclude", playlist.id, [x.entity_key]);
    } catch (e) {
      showError(e);
    } finally {
      setBusy(null);
    }
  };
  const rows = list.data ?? [];
  return (
    <Modal open={open} onDismiss={onClose} title={displayName(playlist.name)} testId="left-out-dialog">
      <p className="text-ink-muted">
        These are the sounds you told Quorvelle to leave out of this list. Put one back and it returns straight away, as long as it still fits this list. Nothing here has
        ever been deleted.
      </p>
      {list.isLoading ? (
        <p className="text-ink-muted">Loading…</p>
      ) : rows.length === 0 ? (
        <p className="text-ink">Nothing is left out of this one.</p>
      ) : (
        <div className="flex min-h-0 flex-col gap-2">
          <span className="nd-label">Left out</span>
          <ul className="flex max-h-72 flex-col overflow-y-auto" aria-label="Left out">
            {rows.map((x) => (
              <li key={x.entity_key} className="flex items-center gap-2 border-b border-hairline py-1.5 last:border-b-0">
                <span className="min-w-0 flex-1 truncate text-ink" data-tip={x.label}>
                  {x.label}
                </span>
                <button type="button" className="nd-btn nd-btn--sm shrink-0" disabled={busy !== null} aria-label={`Put back ${x.label}`} onClick={() => void putBack(x)}>
                  Put back
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="flex justify-end">
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={onClose}>
          Done
        </button>
      </div>
    </Modal>
  );
}

export function KeepOutDialog({ open, name, teach, onConfirm, onClose }: { open: boolean; name: string; teach: boolean; onConfirm: () => void; onClose: () => void }) {
  const leave = useRef<HTMLButtonElement>(null);
  return (
    <Modal open={open} onDismiss={onClose} title={keepOutTitle(name)} alert initialFocus={leave} testId="keep-out-dialog">
      <p className="text-ink-muted">{KEEP_OUT_TEXT}</p>
      {teach && <p className="text-ink-muted">{KEEP_OUT_TEACH}</p>}
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" onClick={onClose}>
          Cancel
        </button>
        <button ref={leave} type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={onConfirm}>
          Leave it out
        </button>
      </div>
    </Modal>
  );
}
