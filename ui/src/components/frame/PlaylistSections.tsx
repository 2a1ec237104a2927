// The sidebar's "Playlists" and "Curations" sections, and the rail's
// "Playlists" popover that holds both while the sidebar is collapsed.

import { Menu } from "@base-ui/react/menu";
import { Popover } from "@base-ui/react/popover";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Clock, Flame, HelpCircle, ListMusic, MoreHorizontal, Plus, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { create } from "zustand";
import type { PlaylistDto, PlaylistKindDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { useAutoPlaylists, usePlaylists } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { revealPlaylist, useCopyFiles, useCopying } from "../../pages/playlist/actions";
import { DeletePlaylistDialog, LeftOutDialog, NewPlaylistDialog, RenamePlaylistDialog } from "../../pages/playlist/dialogs";
import { attentionText, noPlaylistsText, refreshToast, reviewLabel } from "../../pages/playlist/texts";
import { useUiStore, type ListKind } from "../../state/ui";
import { NewPlaylistForItemHost } from "../list/PlaylistMenus";
import { usePortalHost } from "../ui/portalHost";
import { Tooltip } from "../ui/Tooltip";
import { displayName } from "../../core/format";
import { REVEAL } from "../../core/platform";

export type SectionVariant = "sidebar" | "rail";

const numberFormat = new Intl.NumberFormat();
const MENU_ITEM = "cursor-default rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";

type Dialog = { kind: "rename" | "delete" | "left-out"; playlist: PlaylistDto } | null;

// The dialogs live outside the sections, so that one opened from the rail's
// popover outlives the popover.
const useDialogStore = create<{ dialog: Dialog; show: (d: Dialog) => void }>()((set) => ({ dialog: null, show: (dialog) => set({ dialog }) }));

function useOpenPlaylist() {
  const page = useUiStore((s) => s.page);
  const current = useUiStore((s) => s.selectedPlaylistId);
  const open = useUiStore((s) => s.openPlaylist);
  return { isCurrent: (id: number) => page === "playlist" && current === id, open };
}

function SectionHeading({ title, children }: { title: string; children?: React.ReactNode }) {
  return (
    <div className="nd-nav-heading ndx-nav-heading justify-between gap-2 px-1">
      <h2 className="text-[13px] font-normal">{title}</h2>
      {children}
    </div>
  );
}

function Row({
  playlist,
  icon: Icon,
  current,
  onOpen,
  menu,
  label,
}: {
  playlist: PlaylistDto;
  icon: typeof ListMusic;
  current: boolean;
  onOpen: () => void;
  menu?: React.ReactNode;
  label?: string;
}) {
  return (
    <li className="group relative flex items-center">
      <button
        type="button"
        className={`nd-nav-item ndx-nav-item ndx-nav-item--compact min-w-0 ${menu ? "pr-9" : ""}`}
        aria-current={current ? "page" : undefined}
        aria-label={label}
        onClick={onOpen}
      >
        <Icon className="shrink-0" aria-hidden="true" />
        <span className="min-w-0 truncate">{displayName(playlist.name)}</span>
        {playlist.needs_attention > 0 && (
          <span className="inline-block size-1.5 shrink-0 rounded-full bg-caution" role="img" aria-label={attentionText(playlist.needs_attention)} data-tip={attentionText(playlist.needs_attention)} />
        )}
        <span className="nd-nav-item__end num text-label">{numberFormat.format(playlist.item_count)}</span>
      </button>
      {menu && <div className="absolute right-1 flex items-center opacity-70 group-hover:opacity-100 focus-within:opacity-100">{menu}</div>}
    </li>
  );
}

function ActionsMenu({ name, children }: { name: string; children: React.ReactNode }) {
  const host = usePortalHost();
  return (
    <Menu.Root>
      <Menu.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-xs" aria-label={`Playlist actions for ${name}`}>
        <MoreHorizontal aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal container={host}>
        <Menu.Positioner side="right" align="start" sideOffset={4}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-44 p-1 text-body">{children}</Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** The rename, delete and left-out dialogs of the sections; mounted once by the sidebar. */
export function PlaylistDialogHost() {
  const dialog = useDialogStore((s) => s.dialog);
  const show = useDialogStore((s) => s.show);
  const onClose = () => show(null);
  // A dialog asked for does not outlive the sidebar.
  useEffect(() => () => useDialogStore.getState().show(null), []);
  const p = dialog?.playlist;
  return (
    <>
      <NewPlaylistForItemHost />
      {p && dialog.kind === "rename" && <RenamePlaylistDialog playlist={p} open onClose={onClose} />}
      {p && dialog.kind === "delete" && <DeletePlaylistDialog playlist={p} open onClose={onClose} />}
      {p && dialog.kind === "left-out" && <LeftOutDialog playlist={p} open onClose={onClose} />}
    </>
  );
}

export function PlaylistsSection({ kind, variant, onNavigate }: { kind: ListKind; variant: SectionVariant; onNavigate?: () => void }) {
  const lists = usePlaylists(kind as PlaylistKindDto);
  const { isCurrent, open } = useOpenPlaylist();
  const setDialog = useDialogStore((s) => s.show);
  const [creating, setCreating] = useState(false);
  const rail = variant === "rail";
  const own = (lists.data ?? []).filter((p) => p.auto_key === null);
  const go = (p: PlaylistDto) => {
    open(p.id, p.kind);
    onNavigate?.();
  };
  return (
    <section aria-label="Playlists" className="flex flex-col gap-1" data-tour={rail ? undefined : "playlists"}>
      <SectionHeading title="Playlists">
        {!rail && (
          <Tooltip label="New playlist">
            <button type="button" className="nd-btn nd-btn--ghost ndx-btn--icon-xs" aria-label="New playlist" onClick={() => setCreating(true)}>
              <Plus aria-hidden="true" />
            </button>
          </Tooltip>
        )}
      </SectionHeading>
      {lists.isLoading ? (
        <p className="px-3 py-1 text-label text-ink-faint">Loading…</p>
      ) : own.length === 0 ? (
        <p className="px-3 py-1 text-label text-ink-faint">{noPlaylistsText(kind as PlaylistKindDto)}</p>
      ) : (
        <ul className="flex flex-col gap-0.5" aria-label="Your playlists">
          {own.map((p) => (
            <Row
              key={p.id}
              playlist={p}
              icon={ListMusic}
              current={isCurrent(p.id)}
              onOpen={() => go(p)}
              menu={
                rail ? undefined : (
                  <ActionsMenu name={displayName(p.name)}>
                    <Menu.Item className={MENU_ITEM} onClick={() => setDialog({ kind: "rename", playlist: p })}>
                      Rename…
                    </Menu.Item>
                    {(p.folder_path !== null || p.kind === "samples") && (
                      <Menu.Item className={MENU_ITEM} onClick={() => revealPlaylist(p.id)}>
                        {REVEAL}
                      </Menu.Item>
                    )}
                    <Menu.Separator className="my-1 h-px bg-hairline" />
                    <Menu.Item className={`${MENU_ITEM} text-loss`} onClick={() => setDialog({ kind: "delete", playlist: p })}>
                      Delete…
                    </Menu.Item>
                  </ActionsMenu>
                )
              }
            />
          ))}
        </ul>
      )}
      <NewPlaylistDialog
        kind={kind as PlaylistKindDto}
        open={creating}
        onClose={() => setCreating(false)}
        onCreated={(p) => {
          open(p.id, p.kind);
          onNavigate?.();
        }}
      />
    </section>
  );
}

const curationIcon = (key: string | null) => (key === "most_used" ? Flame : key === "recently_used" ? Clock : Sparkles);

function CurationMenu({ playlist, onDialog }: { playlist: PlaylistDto; onDialog: (d: Dialog) => void }) {
  const qc = useQueryClient();
  const copy = useCopyFiles();
  const copying = useCopying(playlist.id);
  const refresh = async () => {
    try {
      const p = await runWrite(qc, "autoPlaylistRefresh", playlist.id);
      toast.success(refreshToast(p));
    } catch (e) {
      showError(e);
    }
  };
  return (
    <ActionsMenu name={displayName(playlist.name)}>
      <Menu.Item className={MENU_ITEM} onClick={() => void refresh()}>
        Refresh now
      </Menu.Item>
      <Menu.Item className={MENU_ITEM} disabled={copying} onClick={() => void copy(playlist)}>
        {copying ? "Copying…" : "Copy files"}
      </Menu.Item>
      <Menu.Item className={MENU_ITEM} onClick={() => onDialog({ kind: "rename", playlist })}>
        Rename…
      </Menu.Item>
      <Menu.Item className={MENU_ITEM} onClick={() => revealPlaylist(playlist.id)}>
        {REVEAL}
      </Menu.Item>
      {playlist.excluded_count > 0 && (
        <Menu.Item className={MENU_ITEM} onClick={() => onDialog({ kind: "left-out", playlist })}>
          Left-out sounds…
        </Menu.Item>
      )}
    </ActionsMenu>
  );
}

export function CurationsSection({ variant, onNavigate }: { variant: SectionVariant; onNavigate?: () => void }) {
  const curations = useAutoPlaylists();
  const { isCurrent, open } = useOpenPlaylist();
  const page = useUiStore((s) => s.page);
  const setPage = useUiStore((s) => s.setPage);
  const expanded = useUiStore((s) => s.autoSectionOpen);
  const setExpanded = useUiStore((s) => s.setAutoSectionOpen);
  const setDialog = useDialogStore((s) => s.show);
  const rail = variant === "rail";
  const shown = rail || expanded;
  const rows = curations.data ?? [];
  return (
    <section aria-label="Curations" className="flex flex-col gap-1">
      <SectionHeading title="Curations">
        {!rail && (
          <button
            type="button"
            className="nd-btn nd-btn--ghost ndx-btn--icon-xs"
            aria-label={expanded ? "Collapse Curations" : "Expand Curations"}
            aria-expanded={expanded}
            onClick={() => setExpanded(!expanded)}
          >
            {expanded ? <ChevronDown aria-hidden="true" /> : <ChevronRight aria-hidden="true" />}
          </button>
        )}
      </SectionHeading>
      {shown &&
        (curations.isLoading ? (
          <p className="px-3 py-1 text-label text-ink-faint">Loading…</p>
        ) : rows.length === 0 ? (
          <p className="px-3 py-1 text-label text-ink-faint">Built after the next scan</p>
        ) : (
          <ul className="flex flex-col gap-0.5" aria-label="Curations">
            {rows.flatMap((p) => {
              const row = (
                <Row
                  key={p.id}
                  playlist={p}
                  icon={curationIcon(p.auto_key)}
                  current={isCurrent(p.id)}
                  onOpen={() => {
                    open(p.id, "samples");
                    onNavigate?.();
                  }}
                  menu={<CurationMenu playlist={p} onDialog={setDialog} />}
                />
              );
              if (p.auto_key !== "not_sure" || p.item_count === 0) return [row];
              return [
                row,
                <li key={`${p.id}-review`}>
                  <button
                    type="button"
                    className="nd-nav-item ndx-nav-item ndx-nav-item--compact pl-8"
                    aria-label={reviewLabel(p.item_count)}
                    aria-current={page === "review" ? "page" : undefined}
                    onClick={() => {
                      setPage("review");
                      onNavigate?.();
                    }}
                  >
                    <HelpCircle className="shrink-0" aria-hidden="true" />
                    <span className="truncate">Review</span>
                    <span className="nd-nav-item__end num text-label">{numberFormat.format(p.item_count)}</span>
                  </button>
                </li>,
              ];
            })}
          </ul>
        ))}
    </section>
  );
}

/** Both sections as the expanded sidebar shows them, for the list kind of the page. */
export function SidebarPlaylists({ kind }: { kind: ListKind }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto" data-testid="sidebar-playlists">
      <PlaylistsSection kind={kind} variant="sidebar" />
      {kind === "samples" && <CurationsSection variant="sidebar" />}
    </div>
  );
}

/** The rail's "Playlists" button and its popover on the right. */
export function RailPlaylists({ kind }: { kind: ListKind }) {
  const host = usePortalHost();
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip label="Playlists" side="right">
        <Popover.Trigger className="nd-nav-item ndx-nav-item justify-center !px-0" aria-label="Playlists">
          <ListMusic className="size-4 shrink-0" aria-hidden="true" />
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal container={host}>
        <Popover.Positioner side="right" align="start" sideOffset={8}>
          <Popover.Popup
            className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup flex w-64 flex-col gap-4 overflow-y-auto p-3 text-body"
            style={{ maxHeight: "60vh" }}
            aria-label="Playlists"
            data-testid="rail-playlists"
          >
            <PlaylistsSection kind={kind} variant="rail" onNavigate={close} />
            {kind === "samples" && <CurationsSection variant="rail" onNavigate={close} />}
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}
