// Adding a list item to a playlist: the row button's popover and the row
// menu's submenu, plus removing an item from the playlist being shown.

import { Popover } from "@base-ui/react/popover";
import { useQueryClient } from "@tanstack/react-query";
import { ListPlus, X } from "lucide-react";
import { cloneElement, useEffect, useState, type ReactElement } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import { api } from "../../core/api";
import { refreshLibraryViews } from "../../core/cache";
import type { PlaylistKindDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { usePlaylistMembership, usePlaylists } from "../../core/queries";
import { NewPlaylistDialog } from "../../pages/playlist/dialogs";
import { noPlaylistsText } from "../../pages/playlist/texts";
import { usePortalHost } from "../ui/portalHost";
import { RowActionButton, rowButtonClass, useRowButtonSize } from "./ListParts";
import type { PlaylistTarget } from "./menus";

async function addTo(qc: ReturnType<typeof useQueryClient>, playlist: { id: number; name: string }, entityId: number) {
  try {
    const r = await api.playlistAdd(playlist.id, [entityId]);
    toast.success(r.added > 0 ? `Added to ${playlist.name}` : `Already in ${playlist.name}`);
    await refreshLibraryViews(qc);
  } catch (e) {
    showError(e);
  }
}

// The row menu closes when "New playlist…" is chosen; the naming dialog, and
// the item it adds to the new playlist, live on outside it.
const useNewForItem = create<{ target: PlaylistTarget | null; ask: (t: PlaylistTarget | null) => void }>()((set) => ({
  target: null,
  ask: (target) => set({ target }),
}));

/** The naming dialog a row menu's "New playlist…" asked for; mounted once, with the sidebar. */
export function NewPlaylistForItemHost() {
  const qc = useQueryClient();
  const target = useNewForItem((s) => s.target);
  const ask = useNewForItem((s) => s.ask);
  useEffect(() => () => useNewForItem.getState().ask(null), []);
  if (!target) return null;
  return <NewPlaylistDialog kind={target.kind} open onClose={() => ask(null)} onCreated={(p) => void addTo(qc, p, target.entityId)} />;
}

export function PlaylistSubmenu({ target, onDone }: { target: PlaylistTarget; onDone: () => void }) {
  const qc = useQueryClient();
  const lists = usePlaylists(target.kind);
  const own = (lists.data ?? []).filter((p) => p.auto_key === null);
  const ask = useNewForItem((s) => s.ask);
  return (
    <div role="menu" aria-label="Add to playlist" className="ndx-floating absolute top-0 left-full z-50 ml-1 min-w-48 p-1">
      {own.length === 0 ? (
        <div className="px-2 py-1.5 text-ink-muted">{lists.isLoading ? "…" : noPlaylistsText(target.kind)}</div>
      ) : (
        own.map((p) => (
          <button
            key={p.id}
            type="button"
            role="menuitem"
            className="block w-full rounded-sm px-2 py-1.5 text-left hover:bg-raised focus:bg-raised focus:outline-none"
            onClick={() => {
              onDone();
              void addTo(qc, p, target.entityId);
            }}
          >
            {p.name}
          </button>
        ))
      )}
      <div role="separator" className="my-1 h-px bg-hairline" />
      <button
        type="button"
        role="menuitem"
        className="block w-full rounded-sm px-2 py-1.5 text-left hover:bg-raised focus:bg-raised focus:outline-none"
        onClick={() => {
          onDone();
          ask(target);
        }}
      >
        New playlist…
      </button>
    </div>
  );
}

export function AddToPlaylistMenu({
  kind,
  entityId,
  label,
  trigger,
  size,
}: {
  kind: PlaylistKindDto;
  entityId: number;
  label: string;
  trigger?: ReactElement<Record<string, unknown>>;
  /** The trigger's size; by default a row button's (extra small at compact density). */
  size?: "xs" | "sm";
}) {
  // Rows mount and unmount while a list scrolls: the popover is only set up once asked for.
  const [open, setOpen] = useState(false);
  const [armed, setArmed] = useState(false);
  const [naming, setNaming] = useState(false);
  const qc = useQueryClient();
  const host = usePortalHost();
  const sz = useRowButtonSize(size);
  const props = {
    "data-tip": "Add to playlist",
    "aria-label": `Add ${label} to playlist`,
    onDoubleClick: (e: React.MouseEvent) => e.stopPropagation(),
  };
  const button = trigger ?? (
    <button type="button" className={`nd-btn nd-btn--ghost ${rowButtonClass(sz)}`} {...props}>
      <ListPlus aria-hidden="true" />
    </button>
  );
  if (!armed)
    return cloneElement(button, {
      "aria-haspopup": "dialog",
      "aria-expanded": false,
      onClick: (e: React.MouseEvent) => {
        e.stopPropagation();
        setArmed(true);
        setOpen(true);
      },
    });
  return (
    <>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger render={button} onClick={(e: React.MouseEvent) => e.stopPropagation()} />
        <Popover.Portal container={host}>
          <Popover.Positioner side="bottom" align="end" sideOffset={6}>
            <Popover.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-56 p-1 text-body" onClick={(e) => e.stopPropagation()}>
              {open && (
                <PlaylistChecks
                  kind={kind}
                  entityId={entityId}
                  onNew={() => {
                    setOpen(false);
                    setNaming(true);
                  }}
                />
              )}
            </Popover.Popup>
          </Popover.Positioner>
        </Popover.Portal>
      </Popover.Root>
      {/* The dialog outlives the popover it was asked from; the new playlist gets the item. */}
      {naming && <NewPlaylistDialog kind={kind} open onClose={() => setNaming(false)} onCreated={(p) => void addTo(qc, p, entityId)} />}
    </>
  );
}

function PlaylistChecks({ kind, entityId, onNew }: { kind: PlaylistKindDto; entityId: number; onNew: () => void }) {
  const qc = useQueryClient();
  const lists = usePlaylists(kind);
  const membership = usePlaylistMembership(kind, [entityId], true);
  const inside = new Set((membership.data?.[0]?.playlists ?? []).map((p) => p.id));
  const refresh = () => Promise.all([membership.refetch(), refreshLibraryViews(qc)]);
  const toggle = async (p: { id: number; name: string }, on: boolean) => {
    try {
      if (on) {
        const r = await api.playlistAdd(p.id, [entityId]);
        toast.success(r.added > 0 ? `Added to ${p.name}` : `Already in ${p.name}`);
      } else {
        await api.playlistRemove(p.id, [entityId]);
        toast.success(`Removed from ${p.name}`);
      }
    } catch (e) {
      showError(e);
    }
    await refresh();
  };
  const rows = lists.data ?? [];
  return (
    <div className="flex flex-col">
      {rows.length === 0 && !lists.isLoading && <div className="px-2 py-1.5 text-ink-muted">{noPlaylistsText(kind)}</div>}
      {rows.map((p) => (
        <label key={p.id} className="flex cursor-pointer items-center gap-2 rounded-sm px-2 py-1.5 hover:bg-raised">
          <input type="checkbox" checked={inside.has(p.id)} onChange={(e) => void toggle(p, e.target.checked)} />
          <span className="min-w-0 flex-1 truncate">{p.name}</span>
          <span className="nd-count">{p.item_count}</span>
        </label>
      ))}
      <div role="separator" className="my-1 h-px bg-hairline" />
      <button type="button" className="rounded-sm px-2 py-1.5 text-left hover:bg-raised" onClick={onNew}>
        New playlist…
      </button>
    </div>
  );
}

/** Removes one item from a playlist with the toast that says what happened to its copy. */
export function useRemoveFromPlaylist() {
  const qc = useQueryClient();
  return async (playlist: { id: number; name: string }, entityId: number, itemName?: string) => {
    try {
      const r = await api.playlistRemove(playlist.id, [entityId]);
      toast.success(
        r.deleted > 0
          ? "Removed. Quorvelle's copy was deleted. Your original is untouched."
          : itemName
            ? `Removed ${itemName} from ${playlist.name}`
            : `Removed from ${playlist.name}`,
      );
      await refreshLibraryViews(qc);
    } catch (e) {
      showError(e);
    }
  };
}

/**
 * A row's button that takes its item out of the playlist the list is showing;
 * the message names the playlist as the caller knows it.
 */
export function RemoveFromPlaylistButton({ playlist, entityId, name }: { playlist: { id: number; name: string }; entityId: number; name: string }) {
  const remove = useRemoveFromPlaylist();
  return (
    <RowActionButton
      label={`Remove ${name} from this playlist`}
      tooltip="Remove from this playlist"
      icon={<X aria-hidden="true" />}
      onClick={() => void remove(playlist, entityId, name)}
    />
  );
}
