// The small pieces of the Collections page: covers, badges, breadcrumbs, the
// preview buttons and the row's install button.

import { ChevronRight, Loader2, Pause, Play } from "lucide-react";
import type { ReactNode } from "react";
import type { CatalogueItemDto } from "../../core/dto";
import { formatLength } from "../../core/format";
import { useCatalogueCategoryCover, useCatalogueMedia } from "../../core/queries";
import { fileSrc } from "../../core/shell";
import { useCataloguePreview, type ChainInstall } from "./actions";
import { defaultPreview, type InstallState, type Tone } from "./model";

export function Badge({ tone, children, title }: { tone: Tone | "progress"; children: ReactNode; title?: string }) {
  const cls = { loss: "nd-status--loss text-loss", caution: "nd-status--caution text-caution", neutral: "text-ink-muted", gain: "nd-status--gain text-gain", progress: "nd-status--progress text-ink-muted" }[tone];
  return (
    <span className={`nd-status shrink-0 text-[12px] ${cls}`} title={title}>
      {children}
    </span>
  );
}

function Picture({ file, alt, size }: { file: string | undefined; alt: string; size: number }) {
  return (
    <span className="block shrink-0 overflow-hidden rounded-md border border-hairline bg-raised" style={{ width: size, height: size }}>
      {file && <img src={fileSrc("quorvelle-catalogue", file)} alt={alt} draggable={false} className="h-full w-full object-cover" />}
    </span>
  );
}

export function Cover({ item, size = 56 }: { item: Pick<CatalogueItemDto, "id" | "title" | "has_cover">; size?: number }) {
  const media = useCatalogueMedia(item.id, "cover", item.has_cover);
  return <Picture file={item.has_cover ? media.data?.file : undefined} alt={item.title} size={size} />;
}

/** A genre's own cover, else its first chain's cover, else an empty square. */
export function GenreCover({ id, title, hasCover, first }: { id: string; title: string; hasCover: boolean; first: CatalogueItemDto | undefined }) {
  const own = useCatalogueCategoryCover(id, hasCover);
  const fallback = useCatalogueMedia(first?.id ?? "", "cover", !hasCover && first !== undefined);
  return <Picture file={hasCover ? own.data?.file : fallback.data?.file} alt={title} size={56} />;
}

export function Crumbs({ back, backLabel, trail }: { back: () => void; backLabel: string; trail: { label: string; onClick?: () => void }[] }) {
  return (
    <nav className="flex min-w-0 items-center gap-1.5 text-body text-ink-muted" aria-label="Breadcrumb">
      <button type="button" className="nd-btn nd-btn--ghost ndx-btn--icon-sm" aria-label={backLabel} data-tip={backLabel} onClick={back}>
        <ChevronRight className="rotate-180" aria-hidden="true" />
      </button>
      {trail.map((t, i) => (
        <span key={i} className="flex min-w-0 items-center gap-1.5">
          {i > 0 && <ChevronRight className="size-3.5 shrink-0" aria-hidden="true" />}
          {t.onClick ? (
            <button type="button" className="truncate hover:text-ink hover:underline" onClick={t.onClick}>
              {t.label}
            </button>
          ) : (
            <span className="truncate text-ink" aria-current="page">
              {t.label}
            </span>
          )}
        </span>
      ))}
    </nav>
  );
}

/** The row's preview of a chain: its default preview, with its length. */
export function RowPreviewButton({ item }: { item: CatalogueItemDto }) {
  const { state, toggle } = useCataloguePreview();
  const p = defaultPreview(item);
  if (!p) return null;
  const mine = state?.itemId === item.id && state.label === p.label;
  const on = mine && (state.status === "playing" || state.status === "loading");
  return (
    <button type="button" className="nd-btn nd-btn--ghost ndx-btn--xs tabular-nums" aria-label={`${on ? "Stop" : "Play"} ${item.title}`} aria-pressed={on} onClick={() => toggle(item.id, p.label)}>
      {mine && state.status === "loading" ? <Loader2 className="spin" aria-hidden="true" /> : on ? <Pause aria-hidden="true" /> : <Play aria-hidden="true" />}
      {formatLength(p.seconds)}
    </button>
  );
}

/** The install control of a row, by its state. */
export function RowInstallButton({ state, install, reason, onInstall, onAsk }: { state: InstallState; install: ChainInstall; reason: string | null; onInstall: () => void; onAsk: boolean }) {
  if (state === "added" || state === "not_in_live") return <Badge tone="gain">Installed</Badge>;
  if (state === "update")
    return (
      <span className="flex items-center gap-2">
        <Badge tone="progress">New version</Badge>
        <button type="button" className="nd-btn nd-btn--sm ndx-btn--xs" onClick={() => void install.update()}>
          Update
        </button>
      </span>
    );
  const enabled = state === "ready" || state === "saved";
  return (
    <button
      type="button"
      className={`nd-btn nd-btn--sm ndx-btn--xs ${state === "ready" ? "opacity-0 group-hover:opacity-100 focus-visible:opacity-100" : ""}`}
      aria-disabled={enabled ? undefined : "true"}
      aria-haspopup={onAsk ? "menu" : undefined}
      title={enabled ? undefined : (reason ?? undefined)}
      data-tip={enabled ? undefined : (reason ?? undefined)}
      onClick={(e) => {
        e.stopPropagation();
        if (enabled) onInstall();
      }}
    >
      {state === "adding" ? "Adding…" : "Install"}
    </button>
  );
}
