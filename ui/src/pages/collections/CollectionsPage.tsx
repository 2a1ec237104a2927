// The Collections page: the catalogue of device chains in three levels (home,
// a genre, a chain), with the states before there is a catalogue to show.

import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { ChevronRight } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { api } from "../../core/api";
import type { CatalogueItemDto, CatalogueItemsDto, CatalogueRefreshDto, CatalogueSettingsDto, CatalogueStatusDto, CatalogueTargetDto } from "../../core/dto";
import { copyText, errorKind, errorSentence, showError, useBugReportStore } from "../../core/errors";
import { useCatalogueCovers, useCatalogueItems, useCatalogueSettings, useCatalogueStatus, useCatalogueTarget } from "../../core/queries";
import { queryKeys } from "../../core/queryKeys";
import { EmptyState } from "../../components/list/ListParts";
import { RowContextMenu } from "../../components/list/ListParts";
import { chainMenuEntries } from "../../components/list/menus";
import { refreshCatalogue, revealAction, stopPreview, useChainInstall, useRefreshing } from "./actions";
import { ArcBanner } from "./ArcBanner";
import { ChainView } from "./ChainView";
import { LiveFolderGuide } from "./LiveFolderGuide";
import { NO_CATALOGUE, catalogueAge, chainDate, countText, destinationName, featuredPlate, installStateOf, isInstalled, listedName, liveVersionText, matchesGenre, rowBadge } from "./model";
import { Badge, Cover, Crumbs, GenreCover, RowInstallButton, RowPreviewButton } from "./parts";
import { useCollectionsStore, type CollectionsState } from "./store";
import { reportBugWay, WORDS } from "../../core/platform";

export const NOT_AVAILABLE = "Collections isn't set up in this copy";

function Centre({ children }: { children: ReactNode }) {
  return <div className="flex h-full items-center justify-center p-8">{children}</div>;
}

export function CollectionsSkeleton() {
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 px-6 py-5" aria-busy="true" data-testid="collections-skeleton">
      <h1 className="sr-only">Collections</h1>
      <div className="ndx-hatched h-80 rounded-lg border border-hairline" />
      <div className="flex items-center gap-2">
        <Badge tone="progress">Loading</Badge>
      </div>
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="flex items-center gap-3">
          <div className="size-14 animate-pulse rounded-md bg-raised" />
          <div className="flex flex-1 flex-col gap-2">
            <div className="h-3.5 w-1/3 animate-pulse rounded-sm bg-raised" />
            <div className="h-3 w-2/3 animate-pulse rounded-sm bg-raised" />
          </div>
        </div>
      ))}
    </div>
  );
}

// ---- the home view --------------------------------------------------------------------

const installFailureTitle = (kind: string | null, title: string) =>
  kind === "catalogue_offline"
    ? `Couldn't download ${title}. Check your connection and try again.`
    : kind === "collections_folder_missing"
      ? "Can't find the folder chains go into. Make it again or choose another in Settings ▸ Collections."
      : `Couldn't add ${title}. Try again in a minute.`;

/** Installs the featured chains that are ready, one after another. */
export async function installAll(
  items: readonly CatalogueItemDto[],
  featuredTitle: string,
  progress: (i: number, n: number) => void,
  qc: ReturnType<typeof useQueryClient>,
): Promise<number> {
  let added = 0;
  let guide = false;
  for (let i = 0; i < items.length; i++) {
    const item = items[i]!;
    progress(i + 1, items.length);
    try {
      const r = await api.catalogueInstall(item.id, false);
      added++;
      if (r.show_guide) guide = true;
    } catch (e) {
      const kind = errorKind(e);
      const { sentence, detail } = errorSentence(e);
      const text = detail ?? sentence;
      useBugReportStore.setState({ lastError: text });
      toast.error(installFailureTitle(kind, item.title), { action: { label: "Copy details", onClick: () => void copyText(text).catch(() => {}) } });
      if (kind === "collections_folder_missing") break;
    }
  }
  await Promise.all([queryKeys.catalogueItems, queryKeys.catalogueStatus, queryKeys.catalogueTarget].map((k) => qc.invalidateQueries({ queryKey: k })));
  if (guide) useCollectionsStore.getState().openGuide(null);
  if (added > 0) toast.success(added === 1 ? `Added 1 chain from ${featuredTitle}` : `Added ${added} chains from ${featuredTitle}`);
  return added;
}

export function FeaturedPlate({ data, offline }: { data: CatalogueItemsDto; offline: boolean }) {
  const qc = useQueryClient();
  const [installing, setInstalling] = useState<{ i: number; n: number } | null>(null);
  const featured = data.featured!;
  const plate = featuredPlate(featured, data.items, { offline, installing });
  const run = async () => {
    setInstalling({ i: 1, n: plate.ready.length });
    try {
      await installAll(plate.ready, featured.title, (i, n) => setInstalling({ i, n }), qc);
    } finally {
      setInstalling(null);
    }
  };
  return (
    <div className="ndx-plate flex flex-col gap-2 rounded-md border border-hairline bg-panel/85 p-3" data-testid="featured-plate">
      <h2 className="nd-title text-ink">{featured.title}</h2>
      <p className="text-body text-ink-muted">{featured.subtitle}</p>
      <button type="button" className="nd-btn nd-btn--primary nd-btn--sm self-start" disabled={plate.disabled} onClick={() => void run()}>
        {plate.button}
      </button>
      {plate.note && <p className="text-label text-ink-muted">{plate.note}</p>}
    </div>
  );
}

function HomeView({ data, status, offline, banner }: { data: CatalogueItemsDto; status: CatalogueStatusDto; offline: boolean; banner: ReactNode }) {
  const qc = useQueryClient();
  const refreshing = useRefreshing((s) => s.refreshing);
  const open = useCollectionsStore((s) => s.setOpenCategory);
  const firstSeen = useRef(Date.now());
  const age = catalogueAge(status.generated_at, firstSeen.current);
  const genres = [...data.categories].sort((a, b) => a.order - b.order).map((c) => ({ c, items: data.items.filter((i) => i.category === c.id) })).filter((g) => g.items.length > 0);
  useCatalogueCovers(genres.map((g) => g.items.find((i) => i.has_cover)?.id).filter((x): x is string => x !== undefined));
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 px-6 py-5">
      <h1 className="sr-only">Collections</h1>
      {banner}
      <div className="flex flex-wrap items-center gap-2 text-body text-ink-muted">
        <span className="tabular-nums">{countText(data.items)}</span>
        {age && (
          <>
            <span aria-hidden="true">·</span>
            <span>Catalog from {age.date}</span>
            {age.stale && <Badge tone="caution">This catalog hasn't been updated in over two months.</Badge>}
          </>
        )}
        <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm ml-auto" disabled={refreshing} onClick={() => void refreshCatalogue("button", qc)}>
          Refresh
        </button>
      </div>
      {status.testing && <p className="ndx-hatched rounded-md border border-hairline p-2 text-body text-ink">Testing catalog — fictional chains made on this {WORDS.computer}, so the page can be walked before Collections goes live.</p>}
      {offline && (
        <div className="flex flex-wrap items-center gap-2 rounded-md border border-hairline p-2 text-body text-ink">
          <span>Offline — showing Collections from {chainDate(status.checked_at)}. Installing needs a connection.</span>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void refreshCatalogue("button", qc)}>
            Try again
          </button>
        </div>
      )}
      <section aria-label="Genres">
        <ul className="flex flex-col">
          {genres.map(({ c, items }) => (
            <li key={c.id}>
              <button type="button" className="flex w-full items-center gap-3 border-b border-hairline py-2 text-left hover:bg-raised" onClick={() => open(c.id)}>
                <GenreCover id={c.id} title={c.title} hasCover={c.has_cover} first={items.find((i) => i.has_cover)} />
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="text-ink">{c.title}</span>
                  <span className="truncate text-body text-ink-muted">{c.description}</span>
                  <span className="text-label text-ink-muted tabular-nums">{countText(items)}</span>
                </span>
                <ChevronRight className="size-4 text-ink-muted" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      </section>
      {data.no_longer_listed.length > 0 && (
        <section aria-label="No longer in Collections" className="flex flex-col gap-1">
          <h2 className="text-[12px] font-medium text-ink-muted">No longer in Collections</h2>
          {data.no_longer_listed.map((e) => (
            <div key={e.item_id} className="flex flex-wrap items-center gap-2 border-b border-hairline py-1.5 text-body">
              <span className="text-ink">{listedName(e.path)}</span>
              <Badge tone="neutral">Your copy in Live stays</Badge>
              <span className="ml-auto flex gap-2">
                <button
                  type="button"
                  className="nd-btn nd-btn--ghost ndx-btn--xs"
                  onClick={() =>
                    void api
                      .catalogueRemove(e.item_id)
                      .catch((err: unknown) => showError(err))
                      .finally(() => void qc.invalidateQueries({ queryKey: queryKeys.catalogueItems }))
                  }
                >
                  Remove from Live
                </button>
                <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => void api.revealPath(e.path).catch((err: unknown) => showError(err))}>
                  Reveal
                </button>
              </span>
            </div>
          ))}
        </section>
      )}
    </div>
  );
}

// ---- the genre view ---------------------------------------------------------------------

function ChainRow({ item, offline, settings, target }: { item: CatalogueItemDto; offline: boolean; settings: CatalogueSettingsDto | undefined; target: CatalogueTargetDto | undefined }) {
  const open = useCollectionsStore((s) => s.setOpenItem);
  const install = useChainInstall(item, "row");
  const [asking, setAsking] = useState(false);
  const onInstall = settings?.on_install ?? "add";
  const state = installStateOf(item, { busy: install.busy, offline: offline || install.offline, target, onInstall, saved: install.saved !== null });
  const badge = rowBadge(item);
  const reason =
    state === "offline" ? "You're offline." : state === "needs_newer_live" ? liveVersionText(item.live.needs) : state === "folder_missing" ? `Can't find the ${destinationName(target?.install_to, target?.folder)} folder` : null;
  const press = () => {
    if (onInstall === "ask") setAsking(true);
    else if (onInstall === "download") void install.download();
    else void install.add();
  };
  return (
    <li
      data-row-id={item.id}
      tabIndex={-1}
      className="group flex cursor-default items-center gap-3 rounded-md border border-hairline p-2 hover:bg-raised"
      onClick={(e) => !(e.target as HTMLElement).closest("button, a, input, [role=menuitem]") && open(item.id)}
      data-testid="chain-row"
    >
      <Cover item={item} />
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="flex min-w-0 items-center gap-2">
          <button type="button" className="truncate text-left text-ink hover:underline" onClick={() => open(item.id)}>
            {item.title}
          </button>
          {item.is_new && <Badge tone="progress">New</Badge>}
        </span>
        <span className="truncate text-body text-ink-muted">{item.description}</span>
      </div>
      <RowPreviewButton item={item} />
      <Badge tone={badge.tone}>{badge.text}</Badge>
      <RowInstallButton state={state} install={install} reason={reason} onInstall={press} onAsk={onInstall === "ask"} />
      {asking && (
        <span className="flex gap-1" role="group" aria-label={`Install ${item.title}`}>
          <button
            type="button"
            className="nd-btn nd-btn--sm ndx-btn--xs"
            onClick={() => {
              setAsking(false);
              void install.add();
            }}
          >
            Add to {destinationName(settings?.install_to, settings?.folder)}
          </button>
          <button
            type="button"
            className="nd-btn nd-btn--sm ndx-btn--xs"
            onClick={() => {
              setAsking(false);
              void install.download();
            }}
          >
            Save to Downloads
          </button>
        </span>
      )}
    </li>
  );
}

function GenreView({ data, genre, offline, settings, target }: { data: CatalogueItemsDto; genre: string; offline: boolean; settings: CatalogueSettingsDto | undefined; target: CatalogueTargetDto | undefined }) {
  const st = useCollectionsStore();
  const cat = data.categories.find((c) => c.id === genre)!;
  const all = data.items.filter((i) => i.category === genre);
  const shown = data.items.filter((i) => matchesGenre(i, genre, st));
  const installed = all.filter(isInstalled).length;
  useCatalogueCovers(shown.filter((i) => i.has_cover).map((i) => i.id));
  const byId = useMemo(() => new Map(data.items.map((i) => [i.id, i])), [data.items]);
  const qc = useQueryClient();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || e.shiftKey) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable)) return;
      if (document.querySelector("[role=dialog][aria-modal=true], [role=alertdialog]")) return;
      useCollectionsStore.getState().setOpenCategory(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const menu = (rowId: string) => {
    const item = byId.get(rowId);
    if (!item) return null;
    const inst = isInstalled(item);
    if (offline && !inst) return null;
    return {
      entries: chainMenuEntries(inst),
      playlist: null,
      onAction: (id: string) => {
        if (id === "install")
          void api
            .catalogueInstall(item.id, false)
            .then((r) => toast.success(`Added ${item.title} to ${destinationName(settings?.install_to, settings?.folder)}`, { action: revealAction(r.path) }))
            .catch((e: unknown) => showError(e))
            .finally(() => void qc.invalidateQueries({ queryKey: queryKeys.catalogueItems }));
        else if (id === "remove")
          void api
            .catalogueRemove(item.id)
            .then(() => toast.success(`Removed ${item.title}`))
            .catch((e: unknown) => showError(e))
            .finally(() => void qc.invalidateQueries({ queryKey: queryKeys.catalogueItems }));
        else if (id === "reveal" && item.installed) void api.revealPath(item.installed.path).catch((e: unknown) => showError(e));
      },
    };
  };

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 px-6 py-5">
      <Crumbs back={() => st.setOpenCategory(null)} backLabel="Back to Collections" trail={[{ label: "Collections", onClick: () => st.setOpenCategory(null) }, { label: cat.title }]} />
      <header className="flex flex-col items-center gap-1 text-center">
        <h1 className="ndx-genre-title text-ink">{cat.title}</h1>
        <p className="max-w-[520px] text-body text-ink-muted">{cat.description}</p>
        <p className="text-label text-ink-muted tabular-nums">{countText(all)}</p>
      </header>
      <div className="flex flex-wrap items-center gap-3">
        <input
          className="nd-input w-56"
          aria-label="Filter"
          placeholder="Filter"
          value={st.text}
          onChange={(e) => st.setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              e.currentTarget.blur();
            }
          }}
        />
        <button type="button" className={`nd-btn nd-btn--sm ${st.installedOnly ? "ndx-btn--active" : ""}`} aria-pressed={st.installedOnly} onClick={() => st.setInstalledOnly(!st.installedOnly)}>
          Installed {installed.toLocaleString()}
        </button>
        <label className="flex items-center gap-2 text-body text-ink">
          <input type="checkbox" role="switch" checked={st.worksWithMine} onChange={(e) => st.setWorksWithMine(e.target.checked)} />
          Works with my plugins
        </label>
      </div>
      <RowContextMenu label={`${cat.title} chain actions`} build={menu}>
        {shown.length === 0 ? (
          <p className="py-8 text-center text-body text-ink-muted">No chains match.</p>
        ) : (
          <ul className="flex flex-col gap-2" aria-label={`${cat.title} chains`}>
            {shown.map((i) => (
              <ChainRow key={i.id} item={i} offline={offline} settings={settings} target={target} />
            ))}
          </ul>
        )}
      </RowContextMenu>
    </div>
  );
}

// ---- the page ---------------------------------------------------------------------------

function OpenFailed({ error, retry }: { error: unknown; retry: () => void }) {
  const body =
    errorKind(error) === "library"
      ? "Quorvelle couldn't read its library, so Collections can't open. Try again."
      : `Something stopped Collections from opening. Try again, and if it keeps happening, ${reportBugWay()}.`;
  const copy = () => {
    const { sentence, detail } = errorSentence(error);
    const text = detail ?? sentence;
    useBugReportStore.setState({ lastError: text });
    void copyText(text).catch(() => {});
  };
  return (
    <Centre>
      <EmptyState
        title="Collections didn't open"
        body={body}
        action={
          <>
            <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={retry}>
              Try again
            </button>
            <button type="button" className="nd-btn nd-btn--sm" onClick={copy}>
              Copy details
            </button>
          </>
        }
      />
    </Centre>
  );
}

/** The first status of this visit, and only that one, asks for a refresh; leaving the page stops a preview. */
function useCatalogueVisit(status: CatalogueStatusDto | undefined, qc: QueryClient) {
  const refreshed = useRef(false);
  useEffect(() => {
    if (refreshed.current || !status) return;
    refreshed.current = true;
    if (status.state === "ready" || status.state === "not_loaded") void refreshCatalogue("page", qc);
  }, [status, qc]);

  // Leaving the page stops a preview.
  useEffect(() => () => stopPreview(), []);
}

function ConnectPrompt() {
  const qc = useQueryClient();
  return (
    <EmptyState
      title="Collections"
      body="Collections loads its catalog from Quorvelle's server. Nothing about your library is sent."
      action={
        <button
          type="button"
          className="nd-btn nd-btn--primary nd-btn--sm"
          onClick={() =>
            void api
              .catalogueConnect(true)
              .then((s) => {
                qc.setQueryData(queryKeys.catalogueStatus, s);
                return refreshCatalogue("button", qc);
              })
              .catch((e: unknown) => showError(e))
          }
        >
          Connect
        </button>
      }
      footer={<span className="text-ink-muted">You can turn this off later in Settings ▸ Collections ▸ Updates and connection.</span>}
    />
  );
}

/** The catalog kept from before could not be refreshed and there is none to show. */
function KeptNotice({ last }: { last: CatalogueRefreshDto }) {
  const qc = useQueryClient();
  return (
    <EmptyState
      title={last.offline ? "Connect to the internet to load Collections." : (last.message ?? "Collections didn't load.")}
      action={
        <>
          <button type="button" className="nd-btn nd-btn--primary nd-btn--sm" onClick={() => void refreshCatalogue("button", qc)}>
            Try again
          </button>
          {!last.offline && last.detail && (
            <button
              type="button"
              className="nd-btn nd-btn--sm"
              onClick={() => {
                useBugReportStore.setState({ lastError: last.detail! });
                void copyText(last.detail!).catch(() => {});
              }}
            >
              Copy details
            </button>
          )}
        </>
      }
    />
  );
}

/** A loaded catalog: the open chain, the open genre or the home view. */
function LoadedView({
  data,
  openItem,
  openCategory,
  status,
  offline,
  settings,
  target,
}: {
  data: CatalogueItemsDto;
  openItem: CollectionsState["openItem"];
  openCategory: CollectionsState["openCategory"];
  status: CatalogueStatusDto;
  offline: boolean;
  settings: CatalogueSettingsDto | undefined;
  target: CatalogueTargetDto | undefined;
}) {
  const item = openItem ? data.items.find((i) => i.id === openItem) : undefined;
  const genre = openCategory && data.categories.some((c) => c.id === openCategory) ? openCategory : null;
  if (item) return <ChainView item={item} offline={offline} settings={settings} target={target} />;
  if (genre) return <GenreView key={genre} data={data} genre={genre} offline={offline} settings={settings} target={target} />;
  return <HomeView data={data} status={status} offline={offline} banner={<ArcBanner>{data.featured && <FeaturedPlate data={data} offline={offline} />}</ArcBanner>} />;
}

export function CollectionsPage() {
  const qc = useQueryClient();
  const status = useCatalogueStatus();
  const ready = status.data?.state === "ready";
  const items = useCatalogueItems(status.data !== undefined && (ready || status.data.state === "not_loaded"));
  const settings = useCatalogueSettings();
  const target = useCatalogueTarget();
  const st = useCollectionsStore();
  const refreshing = useRefreshing((s) => s.refreshing);

  useCatalogueVisit(status.data, qc);

  const last = st.lastRefresh;
  const offline = last?.offline === true;
  let body: ReactNode;
  if (status.isError && !status.data) body = <OpenFailed error={status.error} retry={() => void status.refetch()} />;
  else if (!status.data) body = <div className="h-full" aria-busy="true" />;
  else if (status.data.state === "not_configured")
    body = (
      <Centre>
        <EmptyState title={NOT_AVAILABLE} body={NO_CATALOGUE} />
      </Centre>
    );
  else if (status.data.state === "not_connected")
    body = (
      <Centre>
        <ConnectPrompt />
      </Centre>
    );
  else if (status.data.state === "not_loaded" || !items.data || items.data.items.length === 0) {
    if (last?.outcome === "kept" && !refreshing)
      body = (
        <Centre>
          <KeptNotice last={last} />
        </Centre>
      );
    else body = <CollectionsSkeleton />;
  } else {
    body = (
      <LoadedView data={items.data} openItem={st.openItem} openCategory={st.openCategory} status={status.data} offline={offline} settings={settings.data} target={target.data} />
    );
  }
  return (
    <div className="reveal-page h-full min-h-0 overflow-y-auto" data-testid="collections-page">
      {body}
      <LiveFolderGuide />
    </div>
  );
}
