// One chain: its header with preview and install panel, the place of its
// signal chain, the plug-ins it needs and its facts.

import { Menu } from "@base-ui/react/menu";
import { useQueryClient } from "@tanstack/react-query";
import { Check, ChevronDown, MoreHorizontal } from "lucide-react";
import { useState, type ReactNode } from "react";
import { api } from "../../core/api";
import type { CatalogueItemDto, CatalogueSettingsDto, CatalogueTargetDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { formatSize } from "../../core/format";
import { queryKeys } from "../../core/queryKeys";
import { openDialog } from "../../core/shell";
import { usePortalHost } from "../../components/ui/portalHost";
import { useUiStore } from "../../state/ui";
import { SAVED_HINT, settingsDestination, useCataloguePreview, useChainInstall, type ChainInstall } from "./actions";
import {
  chainDate,
  chainFileName,
  chainsText,
  defaultPreview,
  destinationName,
  devicesText,
  inLiveLine,
  installedDestinationName,
  installStateOf,
  kindName,
  liveVersionText,
  pluginHeading,
  type InstallState,
} from "./model";
import { Badge, Cover, Crumbs } from "./parts";
import { SignalChainSection } from "./SignalChain";
import { useCollectionsStore } from "./store";
import { REVEAL } from "../../core/platform";

const menuItem = "flex cursor-default flex-col rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-raised data-[disabled]:opacity-50";

/** The folder chains go into is missing: make it again, choose another, or save to Downloads. */
export function FolderMissing({ target, settings, onDownload }: { target: CatalogueTargetDto | undefined; settings: CatalogueSettingsDto | undefined; onDownload?: () => void }) {
  const qc = useQueryClient();
  const name = destinationName(target?.install_to, target?.folder);
  const after = () => Promise.all([qc.invalidateQueries({ queryKey: queryKeys.catalogueTarget }), qc.invalidateQueries({ queryKey: queryKeys.catalogueItems })]);
  const make = () =>
    api
      .catalogueMakeFolder()
      .then((t) => qc.setQueryData(queryKeys.catalogueTarget, t))
      .catch((e: unknown) => showError(e))
      .finally(() => void after());
  const choose = async () => {
    const paths = await openDialog({ title: "Choose where chains should go", directory: true, multiple: false }).catch(() => null);
    if (!paths?.[0] || !settings) return;
    const { collections_folder: _c, ...rest } = settings;
    void _c;
    await api
      .setCatalogueSettings({ ...rest, install_to: "folder", folder: paths[0] })
      .then((s) => qc.setQueryData(queryKeys.catalogueSettings, s))
      .catch((e: unknown) => showError(e));
    await after();
  };
  return (
    <div className="flex flex-col gap-2">
      <Badge tone="caution">Can't find the {name} folder</Badge>
      <div className="flex flex-wrap gap-2">
        {target?.install_to === "collections" && (
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => void make()}>
            Make it again
          </button>
        )}
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => void choose()}>
          Choose another…
        </button>
        {onDownload && (
          <button type="button" className="nd-btn nd-btn--ghost nd-btn--sm" onClick={onDownload}>
            Save to Downloads
          </button>
        )}
      </div>
      {onDownload && <p className="text-label text-ink-muted">Nothing is added until it's back.</p>}
    </div>
  );
}

function InstallChoices({ item, destination, settings, userLibrary, install }: { item: CatalogueItemDto; destination: string; settings: CatalogueSettingsDto | undefined; userLibrary: boolean; install: ChainInstall }) {
  const by = settings?.on_install === "download" ? "download" : "add";
  const mark = (on: boolean) => (on ? <Check className="size-3.5" aria-label="What Install does" /> : null);
  return (
    <>
      <Menu.Item className={menuItem} onClick={() => void install.add()}>
        <span className="flex items-center gap-2 text-ink">
          Add to {destination} {mark(by === "add")}
        </span>
        <span className="text-label text-ink-muted">{userLibrary ? "One click. Live already shows it." : "The normal way. One click, and it shows up in Live under Places once that folder is added there."}</span>
      </Menu.Item>
      <Menu.Item className={menuItem} onClick={() => void install.download()}>
        <span className="flex items-center gap-2 text-ink">Save to Downloads {mark(by === "download")}</span>
        <span className="text-label text-ink-muted">Saves “{chainFileName(item.title)}”. Drag it into Live yourself.</span>
      </Menu.Item>
    </>
  );
}

function InstallPanel({ item, state, install, settings, target }: { item: CatalogueItemDto; state: InstallState; install: ChainInstall; settings: CatalogueSettingsDto | undefined; target: CatalogueTargetDto | undefined }) {
  const openGuide = useCollectionsStore((s) => s.openGuide);
  const openSettings = useUiStore((s) => s.openSettings);
  const [menuOpen, setMenuOpen] = useState(false);
  const destination = settingsDestination(settings);
  const userLibrary = settings?.install_to === "user_library";
  const inst = item.installed;
  const installedName = inst ? installedDestinationName(inst.destination, settings) : destination;
  let body: ReactNode;
  if (install.failure === "check_failed" && !install.busy)
    body = (
      <>
        <p className="text-body text-loss">{item.title} didn't pass its safety check, so nothing was installed.</p>
        <button type="button" className="nd-btn nd-btn--sm self-start" onClick={() => void install.add()}>
          Try again
        </button>
      </>
    );
  else if (state === "folder_missing") body = <FolderMissing target={target} settings={settings} onDownload={() => void install.download()} />;
  else if (state === "added" || state === "not_in_live")
    body = (
      <InstalledBody item={item} state={state} install={install} installedName={installedName} onGuide={openGuide} />
    );
  else if (state === "update")
    body = (
      <UpdateBody item={item} install={install} />
    );
  else if (state === "adding")
    body = (
      <>
        <button type="button" className="nd-btn nd-btn--sm self-start" disabled>
          Adding…
        </button>
        <div className="ndx-meter ndx-meter--indeterminate" role="progressbar" aria-label={`Adding ${item.title}`} />
        <p className="text-label text-ink-muted">Downloading, checking it came from Quorvelle, then copying</p>
      </>
    );
  else if (state === "needs_newer_live")
    body = (
      <>
        <button type="button" className="nd-btn nd-btn--sm self-start" disabled>
          {liveVersionText(item.live.needs)}
        </button>
        <button type="button" className="self-start text-body text-ink underline" onClick={() => void install.download()}>
          Save to Downloads anyway
        </button>
      </>
    );
  else if (state === "offline")
    body = (
      <>
        <button type="button" className="nd-btn nd-btn--sm self-start" disabled>
          Install
        </button>
        <p className="text-label text-ink-muted">You're offline. Browsing and previews you've played still work.</p>
      </>
    );
  else
    body = (
      <InstallMenu item={item} install={install} settings={settings} destination={destination} userLibrary={userLibrary} open={menuOpen} onOpenChange={setMenuOpen} onGuide={openGuide} onSettings={() => openSettings("where-chains-go")} />
    );
  return (
    <div className="flex flex-col gap-2" data-testid="install-panel">
      {body}
      {install.saved && (
        <div className="flex flex-col gap-1 rounded-md border border-hairline p-2 text-body">
          <span className="text-ink">Saved {install.saved.file_name} to Downloads</span>
          <span className="text-label text-ink-muted">{SAVED_HINT}</span>
          <button type="button" className="nd-btn nd-btn--sm self-start" onClick={() => void api.revealPath(install.saved!.path).catch((e: unknown) => showError(e))}>
            {REVEAL}
          </button>
        </div>
      )}
    </div>
  );
}

/** An installed chain: where it is, Reveal, the more menu, and whether Live can see it. */
function InstalledBody({ item, state, install, installedName, onGuide }: { item: CatalogueItemDto; state: InstallState; install: ChainInstall; installedName: string; onGuide: (title: string | null) => void }) {
  const host = usePortalHost();
  const inst = item.installed;
  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone="gain">In {installedName}</Badge>
        <button type="button" className="nd-btn nd-btn--sm" onClick={() => inst && void api.revealPath(inst.path).catch((e: unknown) => showError(e))}>
          {REVEAL}
        </button>
        <Menu.Root>
          <Menu.Trigger className="nd-btn nd-btn--ghost ndx-btn--icon-sm" aria-label="More for this chain">
            <MoreHorizontal aria-hidden="true" />
          </Menu.Trigger>
          <Menu.Portal container={host}>
            <Menu.Positioner side="bottom" align="end" sideOffset={4}>
              <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup min-w-52 p-1 text-body">
                <Menu.Item className={menuItem} onClick={() => void install.download()}>
                  Save to Downloads
                </Menu.Item>
                <Menu.Item className={`${menuItem} text-loss`} onClick={() => void install.remove()}>
                  Remove from Live
                </Menu.Item>
              </Menu.Popup>
            </Menu.Positioner>
          </Menu.Portal>
        </Menu.Root>
      </div>
      {state === "not_in_live" ? (
        <div className="ndx-hatched flex flex-wrap items-center gap-2 rounded-md border border-hairline p-2 text-body">
          <span>Live can't see this chain. {installedName} isn't in its browser.</span>
          <button type="button" className="nd-btn nd-btn--sm" onClick={() => onGuide(item.title)}>
            Show me how
          </button>
        </div>
      ) : (
        inLiveLine(inst?.in_live) && <p className="text-label text-ink-muted">{inLiveLine(inst?.in_live)}</p>
      )}
      {inst?.changed && <p className="text-label text-ink-muted">You changed your copy in Live, so Remove won't delete it.</p>}
    </>
  );
}

/** A newer version: Update, its changes, and where it goes when the copy in Live was changed. */
function UpdateBody({ item, install }: { item: CatalogueItemDto; install: ChainInstall }) {
  const inst = item.installed;
  return (
    <>
      <button type="button" className="nd-btn nd-btn--primary nd-btn--sm self-start" onClick={() => void install.update()}>
        Update to version {item.version}
      </button>
      {item.changelog && <p className="text-body whitespace-pre-line text-ink-muted">{item.changelog}</p>}
      {inst?.changed && (
        <p className="text-label text-ink-muted">
          You changed your copy in Live, so version {item.version} goes beside it as “{item.title} 2”.
        </p>
      )}
    </>
  );
}

/** Install, by the setting's way in one click or by any way from its menu. */
function InstallMenu({
  item,
  install,
  settings,
  destination,
  userLibrary,
  open,
  onOpenChange,
  onGuide,
  onSettings,
}: {
  item: CatalogueItemDto;
  install: ChainInstall;
  settings: CatalogueSettingsDto | undefined;
  destination: string;
  userLibrary: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onGuide: (title: string | null) => void;
  onSettings: () => void;
}) {
  const host = usePortalHost();
  const onInstall = settings?.on_install ?? "add";
  const what = onInstall === "ask" ? "Install asks where it goes each time" : onInstall === "download" ? "One click saves the chain file to Downloads" : `One click adds it to ${destination}`;
  return (
    <Menu.Root open={open} onOpenChange={onOpenChange}>
      <div className="flex self-start">
        <button
          type="button"
          className="nd-btn nd-btn--primary nd-btn--sm rounded-r-none"
          onClick={() => (onInstall === "ask" ? onOpenChange(true) : onInstall === "download" ? void install.download() : void install.add())}
        >
          Install
        </button>
        <Menu.Trigger className="nd-btn nd-btn--primary nd-btn--sm rounded-l-none border-l border-hairline px-1.5" aria-label="More ways to install">
          <ChevronDown className="size-3.5" aria-hidden="true" />
        </Menu.Trigger>
      </div>
      <Menu.Portal container={host}>
        <Menu.Positioner side="bottom" align="start" sideOffset={4}>
          <Menu.Popup className="ndx-floating reveal-pop ui-zoom-popup max-w-96 min-w-72 p-1 text-body">
            <p className="px-2 py-1.5 text-label text-ink-muted">{what}</p>
            <InstallChoices item={item} destination={destination} settings={settings} userLibrary={userLibrary} install={install} />
            <Menu.Separator className="my-1 h-px bg-hairline" />
            {!userLibrary && (
              <Menu.Item className={menuItem} onClick={() => onGuide(null)}>
                Show {destination} in Live…
              </Menu.Item>
            )}
            <Menu.Item className={menuItem} onClick={onSettings}>
              <span>Install settings…</span>
              <span className="text-label text-ink-muted">Settings ▸ Collections</span>
            </Menu.Item>
          </Menu.Popup>
        </Menu.Positioner>
      </Menu.Portal>
    </Menu.Root>
  );
}

function PreviewControl({ item }: { item: CatalogueItemDto }) {
  const { state, toggle, play } = useCataloguePreview();
  const [label, setLabel] = useState(() => defaultPreview(item)?.label ?? null);
  if (item.previews.length === 0 || label === null) return <p className="text-body text-ink-muted">No preview</p>;
  const mine = state?.itemId === item.id;
  const on = mine && state.label === label && (state.status === "playing" || state.status === "loading");
  const choose = (l: string) => {
    setLabel(l);
    if (mine && (state.status === "playing" || state.status === "loading")) void play(item.id, l);
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        <button type="button" className="nd-btn nd-btn--sm" aria-pressed={on} onClick={() => toggle(item.id, label)}>
          {on ? "Stop" : "Preview"}
        </button>
        {item.previews.length > 1 && (
          <div className="nd-segmented flex" role="radiogroup" aria-label="Which preview">
            {item.previews.map((p) => (
              <button key={p.label} type="button" role="radio" aria-checked={p.label === label} aria-pressed={p.label === label} onClick={() => choose(p.label)}>
                {p.label}
              </button>
            ))}
          </div>
        )}
      </div>
      {mine && state.status === "error" && <p className="text-label text-loss">{state.kind === "catalogue_offline" ? "You're offline." : "That preview didn't play."}</p>}
    </div>
  );
}

function PluginPanel({ item, installPanelShowsLive }: { item: CatalogueItemDto; installPanelShowsLive: boolean }) {
  const heading = pluginHeading(item.plugins_missing);
  const missing = item.plugins.filter((p) => p.have === "missing");
  const other = item.plugins.filter((p) => p.have === "other_format");
  const tooOld = item.live.fit === "needs_newer";
  return (
    <section aria-label={heading} className="flex flex-col gap-2" data-testid="plugin-panel">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={item.plugins_missing > 0 ? "caution" : "gain"}>{heading}</Badge>
        {tooOld ? !installPanelShowsLive && <Badge tone="loss">{liveVersionText(item.live.needs)}</Badge> : <Badge tone="gain">Ready</Badge>}
      </div>
      {missing.map((p) => (
        <div key={p.key} className="flex flex-wrap items-center gap-2 text-body">
          <span className="size-2.5 rounded-full bg-caution" aria-hidden="true" />
          <span className="text-ink">{[p.name, p.vendor, p.format].filter(Boolean).join(" · ")}</span>
          {p.has_page && (
            <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs" onClick={() => void api.catalogueOpenMaker(item.id, p.key).catch((e: unknown) => showError(e))}>
              {p.vendor ?? "The maker"}'s page
            </button>
          )}
        </div>
      ))}
      {other.map((p) => (
        <p key={p.key} className="text-body text-ink-muted">
          {[p.name, p.vendor, p.format, `you have it as ${p.other_formats.join(" or ")}`].filter(Boolean).join(" · ")}
        </p>
      ))}
      {item.max_for_live && <p className="text-body text-ink-muted">Needs Max for Live (Suite, or Standard with the add-on).</p>}
    </section>
  );
}

function Fact({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="flex gap-3 border-b border-hairline py-1.5 text-body" role="group" aria-label={label}>
      <span className="w-28 shrink-0 text-ink-muted">{label}</span>
      <span className="min-w-0 break-words text-ink">{value}</span>
    </div>
  );
}

export function ChainView({
  item,
  offline,
  settings,
  target,
}: {
  item: CatalogueItemDto;
  offline: boolean;
  settings: CatalogueSettingsDto | undefined;
  target: CatalogueTargetDto | undefined;
}) {
  const st = useCollectionsStore();
  const install = useChainInstall(item, "chain");
  const state = installStateOf(item, { busy: install.busy, offline: offline || install.offline, target, onInstall: settings?.on_install, saved: install.saved !== null });
  const installsTo =
    settings?.install_to === "user_library" ? "Live's User Library ▸ Quorvelle" : settings?.install_to === "folder" ? (settings.folder ?? "Your chosen folder") : "Quorvelle Collections";
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 px-6 py-5">
      <Crumbs
        back={() => st.setOpenItem(null)}
        backLabel={`Back to ${item.category_title}`}
        trail={[{ label: "Collections", onClick: () => st.setOpenCategory(null) }, { label: item.category_title, onClick: () => st.setOpenItem(null) }, { label: item.title }]}
      />
      <header className="flex flex-wrap gap-6">
        <div className="flex min-w-0 flex-1 gap-4">
          <Cover item={item} size={112} />
          <div className="flex min-w-0 flex-col gap-1.5">
            <h1 className="nd-title text-ink">{item.title}</h1>
            <p className="text-body text-ink-muted">
              {item.category_title} · {kindName(item.kind)} · {devicesText(item.devices)} · version {item.version}
            </p>
            {item.tags.length > 0 && (
              <div className="flex flex-wrap gap-1">
                {item.tags.map((t) => (
                  <span key={t} className="nd-count">
                    {t}
                  </span>
                ))}
              </div>
            )}
            <p className="text-body text-ink">{item.description}</p>
          </div>
        </div>
        <div className="flex w-72 flex-col gap-3" role="group" aria-label="Preview and install">
          <PreviewControl item={item} />
          <InstallPanel item={item} state={state} install={install} settings={settings} target={target} />
        </div>
      </header>
      <SignalChainSection item={item} />
      <PluginPanel item={item} installPanelShowsLive={state === "needs_newer_live"} />
      <section aria-label="Facts">
        <Fact label="Version" value={`${item.version} · updated ${chainDate(item.updated_at)}`} />
        <Fact label="Size" value={formatSize(item.size)} />
        <Fact label="Devices" value={`${item.devices} · ${chainsText(item.chains)}`} />
        <Fact label="Installs to" value={`${installsTo}${settings?.sort_by_category === false ? "" : ` ▸ ${item.category_title}`}`} />
        {item.license_text && <p className="pt-3 text-label whitespace-pre-line text-ink-muted">{item.license_text}</p>}
      </section>
    </div>
  );
}
