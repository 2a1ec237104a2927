// One playlist or Curation: its header with the rule and actions, the bars for
// copies that left it and items gone from the library, and the list page of its
// kind narrowed to it.

import { Popover } from "@base-ui/react/popover";
import { useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Ban, Copy, FolderOpen, HelpCircle, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import type { PlaylistDetailDto, PlaylistDto } from "../../core/dto";
import { errorSentence, showError } from "../../core/errors";
import { useAutoPlaylistStale, usePlaylist, usePlaylistMembership, usePlaylistsRoot, useSorterOn } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { PageHeader } from "../../components/frame/PageHeader";
import { EmptyState } from "../../components/list/ListParts";
import { useRemoveFromPlaylist } from "../../components/list/PlaylistMenus";
import { usePortalHost } from "../../components/ui/portalHost";
import { Tooltip } from "../../components/ui/Tooltip";
import { SELECTION_OF, useUiStore, type ListKind } from "../../state/ui";
import { PluginsPage } from "../plugins/PluginsPage";
import { PresetsPage } from "../presets/PresetsPage";
import { ProjectsPage } from "../projects/ProjectsPage";
import { SamplesPage } from "../samples/SamplesPage";
import { revealPlaylist, useCopyFiles, useCopying, useKeepOutStore } from "./actions";
import { KeepOutDialog } from "./dialogs";
import {
  copyOffered,
  countLine,
  curationTip,
  goneBarText,
  goneButtonText,
  goneItems,
  goneRemovedToast,
  isCuration,
  keepOutTeaches,
  staleBarText,
  staleButtonText,
  staleDeletedToast,
} from "./texts";
import { displayName } from "../../core/format";
import { REVEAL, WORDS } from "../../core/platform";

const KIND_TITLES: Record<ListKind, string> = { projects: "Projects", plugins: "Plugins", samples: "Samples", presets: "Presets" };

export function PlaylistPage() {
  const id = useUiStore((s) => s.selectedPlaylistId);
  const tab = useUiStore((s) => s.playlistTab);
  const q = usePlaylist(id);
  const kind = q.data?.playlist.kind;

  // The page shows the list of the playlist's own kind.
  useEffect(() => {
    if (kind && kind !== useUiStore.getState().playlistTab) useUiStore.setState({ playlistTab: kind });
  }, [kind]);

  if (id !== null && q.isLoading) {
    return (
      <div className="reveal-page flex h-full items-center justify-center text-body text-ink-muted" role="status">
        Loading…
      </div>
    );
  }
  if (q.isError && !q.data) {
    return (
      <Centered>
        <EmptyState
          title="Couldn't load this playlist"
          body={errorSentence(q.error).sentence}
          action={
            <button type="button" className="nd-btn nd-btn--sm" onClick={() => void q.refetch()}>
              Try again
            </button>
          }
        />
      </Centered>
    );
  }
  if (!q.data) {
    return (
      <Centered>
        <EmptyState
          title="That playlist is gone"
          body="Pick another one in the sidebar."
          action={
            <button type="button" className="nd-btn nd-btn--sm" onClick={() => useUiStore.getState().setPage(tab)}>
              Back to {KIND_TITLES[tab].toLowerCase()}
            </button>
          }
        />
      </Centered>
    );
  }
  return <LoadedPlaylist detail={q.data} />;
}

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="reveal-page flex h-full flex-col justify-center px-5 pb-16">{children}</div>;
}

function LoadedPlaylist({ detail }: { detail: PlaylistDetailDto }) {
  const p = detail.playlist;
  const curation = isCuration(p);
  const inLibrary = detail.items.filter((i) => i.in_library).length;
  return (
    <div className="reveal-page flex h-full min-h-0 flex-col" data-testid="playlist-page">
      <PageHeader title={displayName(p.name)} tooltip={curation ? curationTip(p) : undefined} support={countLine(p)} actions={<HeaderActions playlist={p} />} />
      <div className="flex flex-col gap-2 px-5 pt-3 empty:hidden">
        {curation && <StaleCopiesBar playlist={p} />}
        <GoneBar playlist={p} gone={goneItems(detail)} />
      </div>
      <div className="flex min-h-0 flex-1 flex-col">
        {inLibrary === 0 ? (
          <div className="px-5 pt-6">
            <EmptyState title="Nothing in here yet" body={curation ? "Quorvelle fills this one after each scan." : "Right-click a row and choose Add to playlist."} />
          </div>
        ) : (
          <Body playlist={p} />
        )}
      </div>
      {curation && <KeepOutHost />}
    </div>
  );
}

function Body({ playlist }: { playlist: PlaylistDto }) {
  switch (playlist.kind) {
    case "projects":
      return <ProjectsPage playlistId={playlist.id} />;
    case "plugins":
      return <PluginsPage playlistId={playlist.id} />;
    case "presets":
      return <PresetsPage playlistId={playlist.id} />;
    default:
      return <SamplesPage playlistId={playlist.id} />;
  }
}

function HeaderActions({ playlist }: { playlist: PlaylistDto }) {
  const selected = useUiStore((s) => s[SELECTION_OF[playlist.kind]]);
  const membership = usePlaylistMembership(playlist.kind, selected === null ? [] : [selected], selected !== null);
  const inThis = selected !== null && (membership.data?.[0]?.playlists ?? []).some((x) => x.id === playlist.id);
  const remove = useRemoveFromPlaylist();
  const askKeepOut = useKeepOutStore((s) => s.ask);
  const copy = useCopyFiles();
  const copying = useCopying(playlist.id);
  const samples = playlist.kind === "samples";
  return (
    <>
      {inThis &&
        selected !== null &&
        (isCuration(playlist) ? (
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => askKeepOut({ playlist, entityId: selected })}>
            <Ban aria-hidden="true" />
            Not this one
          </button>
        ) : (
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void remove(playlist, selected)}>
            <X aria-hidden="true" />
            Remove from this playlist
          </button>
        ))}
      {copyOffered(playlist) && (
        <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" disabled={copying} onClick={() => void copy(playlist)}>
          <Copy aria-hidden="true" />
          {copying ? "Copying…" : "Copy files"}
        </button>
      )}
      {samples && (
        <>
          <Tooltip label={playlist.folder_path ?? REVEAL}>
            <button type="button" className="nd-btn nd-btn--sm" onClick={() => revealPlaylist(playlist.id)}>
              <FolderOpen aria-hidden="true" />
              {REVEAL}
            </button>
          </Tooltip>
          <LiveHelp />
        </>
      )}
    </>
  );
}

const HELP_STEPS = [
  `Press “${WORDS.revealVerb} Playlists folder” below — ${WORDS.fileManager} opens with the Playlists folder selected.`,
  "In Live’s browser, drag the folder into the Places section on the left. (Or click “Add Folder…” under Places and pick it.)",
  "That’s it. Your playlists appear as folders inside it, and Live picks up new sounds each time you press Copy files.",
];

function LiveHelp() {
  const host = usePortalHost();
  const [open, setOpen] = useState(false);
  const root = usePlaylistsRoot();
  const reveal = useRef<HTMLButtonElement>(null);
  const path = root.data?.path ?? null;
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip label="How to show this folder in Ableton Live">
        <Popover.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-sm" aria-label="How to show this folder in Ableton Live">
          <HelpCircle aria-hidden="true" />
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal container={host}>
        <Popover.Positioner side="bottom" align="end" sideOffset={6}>
          <Popover.Popup initialFocus={reveal} className="ndx-floating ndx-floating--panel reveal-pop ui-zoom-popup flex w-96 flex-col gap-3 p-4 text-body" aria-label="Show this folder in Ableton Live">
            <Popover.Title className="nd-title text-ink">Show this folder in Ableton Live</Popover.Title>
            <p className="text-ink-muted">
              Live can’t add folders to its browser by itself, so this is a one-time drag. Do it once with the Playlists folder and every playlist you make from now on shows
              up inside it automatically.
            </p>
            <ol className="flex list-decimal flex-col gap-1.5 pl-5 text-ink">
              {HELP_STEPS.map((s) => (
                <li key={s}>{s}</li>
              ))}
            </ol>
            <code className="rounded-sm bg-raised px-2 py-1 text-[12px] break-all text-ink-muted" data-testid="playlists-root">
              {path ?? "…"}
            </code>
            <div className="flex justify-end gap-2">
              <button type="button" className="nd-btn nd-btn--sm" onClick={() => setOpen(false)}>
                Close
              </button>
              <button
                ref={reveal}
                type="button"
                className="nd-btn nd-btn--primary nd-btn--sm"
                disabled={path === null}
                onClick={() => void api.playlistsRootReveal().catch((e: unknown) => showError(e))}
              >
                {WORDS.revealVerb} Playlists folder
              </button>
            </div>
          </Popover.Popup>
        </Popover.Positioner>
      </Popover.Portal>
    </Popover.Root>
  );
}

function Bar({ icon, text, action, onAction, busy }: { icon: React.ReactNode; text: string; action: string; onAction: () => void; busy: boolean }) {
  return (
    <div className="flex items-center gap-3 rounded-md border border-hairline bg-panel px-3 py-2 text-body" role="status">
      {icon}
      <span className="min-w-0 flex-1 text-ink">{text}</span>
      <button type="button" className="nd-btn ndx-btn--xs shrink-0" disabled={busy} onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

function StaleCopiesBar({ playlist }: { playlist: PlaylistDto }) {
  const qc = useQueryClient();
  const stale = useAutoPlaylistStale(playlist.id);
  const [busy, setBusy] = useState(false);
  const n = stale.data?.length ?? 0;
  if (n === 0) return null;
  const run = async () => {
    setBusy(true);
    try {
      toast.success(staleDeletedToast(await runWrite(qc, "autoPlaylistRemoveStale", playlist.id)));
      await stale.refetch();
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  return <Bar icon={<Trash2 className="size-4 text-ink-muted" aria-hidden="true" />} text={staleBarText(n)} action={staleButtonText(n)} busy={busy} onAction={() => void run()} />;
}

function GoneBar({ playlist, gone }: { playlist: PlaylistDto; gone: number[] }) {
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const n = gone.length;
  if (n === 0) return null;
  const run = async () => {
    setBusy(true);
    try {
      await runWrite(qc, "playlistRemove", playlist.id, gone);
      toast.success(goneRemovedToast(n));
    } catch (e) {
      showError(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Bar icon={<AlertTriangle className="size-4 text-caution" aria-hidden="true" />} text={goneBarText(n)} action={goneButtonText(n)} busy={busy} onAction={() => void run()} />
  );
}

/** The pending "Keep this sound out" question of this page's Curation. */
function KeepOutHost() {
  const qc = useQueryClient();
  const request = useKeepOutStore((s) => s.request);
  const ask = useKeepOutStore((s) => s.ask);
  const sorterOn = useSorterOn();
  // Leaving the page drops the question.
  useEffect(() => () => useKeepOutStore.getState().ask(null), []);
  if (!request) return null;
  const { playlist, entityId } = request;
  const confirm = async () => {
    ask(null);
    try {
      await runWrite(qc, "autoPlaylistExclude", playlist.id, [entityId]);
      toast.success(`Left out of ${displayName(playlist.name)}`);
    } catch (e) {
      showError(e);
    }
  };
  return <KeepOutDialog open name={displayName(playlist.name)} teach={keepOutTeaches(playlist.auto_key, sorterOn)} onConfirm={() => void confirm()} onClose={() => ask(null)} />;
}
