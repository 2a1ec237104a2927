// The inspector of the selected preset: counts, its tags (editable), note,
// where it lives, the state of its file and the projects that use it.

import { useQueryClient } from "@tanstack/react-query";
import { FolderOpen, X } from "lucide-react";
import { useState } from "react";
import { api } from "../../core/api";
import type { RankedPresetDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { usePresetProjects, usePresetRow } from "../../core/queries";
import { runWrite } from "../../core/writes";
import { NotesSection } from "../../components/inspector/NotesSection";
import { InspectorHeader, InspectorRow, InspectorSection, InspectorSkeleton, ReadoutBand, ReadoutCard, TagAdder } from "../../components/inspector/parts";
import { MarkButtons, RowActionButton } from "../../components/list/ListParts";
import { AddToPlaylistMenu } from "../../components/list/PlaylistMenus";
import { UsedIn } from "../plugins/PluginInspector";
import { fileText, shortPath, tagSource, tagsOrigin, whereText } from "./model";
import { markPreset } from "./PresetsPage";
import { REVEAL, WORDS } from "../../core/platform";
import { displayName, formatDay } from "../../core/format";

export const MAX_TAGS = 32;
const FOUND_TIP = "Quorvelle found this one. Change the tags and they become yours.";

export function PresetInspector({ id }: { id: number | null }) {
  const row = usePresetRow(id);
  if (id === null) return <Empty />;
  if (row.isPending) return <InspectorSkeleton />;
  if (!row.data) return <Empty />;
  return <PresetDetail p={row.data} />;
}

function Empty() {
  return (
    <div className="p-4">
      <div className="nd-empty ndx-empty--compact">Select a preset.</div>
    </div>
  );
}

/** The lookup note of a plug-in preset found (or not) in Serum's folders. */
export function serumLookupNote(p: Pick<RankedPresetDto, "file_found" | "file_candidates" | "plugin_key">): string | null {
  switch (p.file_found) {
    case "name":
      return p.plugin_key === "plugin:serum1"
        ? "Found by its name in Serum’s preset folders — the set doesn’t say which file"
        : `Found by its name in Serum’s preset folders — the file the set points to isn’t on this ${WORDS.computer}`;
    case "ambiguous":
      return p.file_candidates !== null && p.file_candidates < 2
        ? "Another preset in your library has this name, and the one matching file in Serum’s folders doesn’t say which preset it belongs to, so Quorvelle doesn’t pick it"
        : `${p.file_candidates ?? 2} files in Serum’s folders share this name, so Quorvelle doesn’t pick one`;
    case "not_found":
      return `Not in Serum’s preset folders on this ${WORDS.computer}`;
    default:
      return null;
  }
}

/** "Part {n} of “{name}”", "Part {n} of a multi", "From the multi “{name}”", or nothing. */
export function multiText(p: Pick<RankedPresetDto, "multi_part" | "multi_name">): string | null {
  if (p.multi_part !== null) return p.multi_name ? `Part ${p.multi_part} of “${p.multi_name}”` : `Part ${p.multi_part} of a multi`;
  return p.multi_name ? `From the multi “${p.multi_name}”` : null;
}

function PresetDetail({ p }: { p: RankedPresetDto }) {
  const projects = usePresetProjects(p.preset_id);
  const edited = p.preset_form === "default";
  const revealReason = edited ? "An edited default has no preset file to reveal" : !p.resolved_path ? "Not on disk — nothing to reveal" : null;
  const source = tagSource(p);
  return (
    <div className="flex flex-col p-4 pb-8" data-testid="preset-inspector">
      <InspectorHeader
        title={displayName(p.name)}
        actions={
          <>
            <AddToPlaylistMenu kind="presets" entityId={p.preset_id} label={p.name} size="sm" />
            <MarkButtons name={p.name} starred={p.starred} hidden={p.hidden} size="sm" onMark={(m) => void markPreset(p, m)} />
            <RowActionButton
              label={REVEAL}
              size="sm"
              icon={<FolderOpen aria-hidden="true" />}
              disabledReason={revealReason}
              onClick={() => p.resolved_path && void api.revealPath(p.resolved_path).catch((e: unknown) => showError(e))}
            />
          </>
        }
      />
      <div className="mt-4">
        <ReadoutBand>
          <ReadoutCard label="Projects" value={p.project_count.toLocaleString()} />
          <ReadoutCard label="Uses" value={p.instance_count.toLocaleString()} />
          <ReadoutCard label="Last used" size="sm" value={formatDay(p.last_used)} />
          <ReadoutCard label="Plugin" size="sm" value={p.plugin_label} tabular={false} />
        </ReadoutBand>
      </div>
      <TagEditor p={p} />
      <NotesSection address={{ kind: "preset", key: p.identity }} />
      <InspectorSection title="Preset">
        <InspectorRow label="Plugin" value={p.vendor && p.vendor !== "Ableton" ? `${p.plugin_label} · ${p.vendor}` : p.plugin_label} />
        {p.author && <InspectorRow label="Author" value={p.author} />}
        {p.description && <InspectorRow label="Description" value={p.description} wide />}
        {p.vendor_tags.length > 0 && <InspectorRow label={`${source}’s tags`} value={p.vendor_tags.join(" · ")} wide />}
        {p.edit_known_uses > 0 && (
          <InspectorRow label="Changed in the set" value={`${p.edited_uses.toLocaleString()} of ${p.edit_known_uses.toLocaleString()} ${p.edit_known_uses === 1 ? "use" : "uses"}`} />
        )}
        {multiText(p) && <InspectorRow label="Multi" value={multiText(p)} />}
        {p.place === "library" && p.library ? <InspectorRow label="Library" value={p.library} last /> : <InspectorRow label="Where" value={whereText(p)} last />}
      </InspectorSection>
      {!edited && <FileSection p={p} />}
      <UsedIn projects={projects.data} count={p.project_count} />
    </div>
  );
}

function FileSection({ p }: { p: RankedPresetDto }) {
  const plugin = p.kind === "plugin";
  const missing = p.file_state === "missing";
  const path = plugin ? (p.resolved_path ?? p.file_path) : p.resolved_path;
  const note = plugin ? serumLookupNote(p) : null;
  const bare = path !== null && !path.includes("/");
  const folder = path && !bare ? path.slice(0, path.lastIndexOf("/")) : null;
  const ext = path && /\.[^./]+$/.exec(path)?.[0];
  return (
    <InspectorSection title="File">
      <InspectorRow label="Status" value={missing ? <span className="ndx-chip text-caution">Missing</span> : fileText(p.file_state)} />
      {note && <InspectorRow label="Serum’s folders" value={note} wide />}
      {path && bare && <InspectorRow label={missing ? "Was named" : "File"} value={path} />}
      {folder !== null && (
        <InspectorRow
          label={missing ? "Was in" : "Folder"}
          wide
          value={
            <span className="flex items-center gap-1">
              <span className="min-w-0 flex-1 truncate" title={shortPath(path!, 3)}>
                {shortPath(folder, 2)}
              </span>
              {p.resolved_path && (
                <RowActionButton label={REVEAL} size="xs" icon={<FolderOpen aria-hidden="true" />} onClick={() => void api.revealPath(p.resolved_path!).catch((e: unknown) => showError(e))} />
              )}
            </span>
          }
        />
      )}
      {ext && <InspectorRow label="Format" value={ext} last />}
    </InspectorSection>
  );
}

function TagEditor({ p }: { p: RankedPresetDto }) {
  const qc = useQueryClient();
  const [busy, setBusy] = useState(false);
  const full = p.tags.length >= MAX_TAGS;
  const send = async (tags: string[]) => {
    setBusy(true);
    try {
      await runWrite(qc, "presetTagsSet", p.preset_id, tags);
      return true;
    } catch (e) {
      showError(e);
      return false;
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="mt-5 flex flex-col gap-2" aria-label="Tags">
      <div className="flex flex-wrap items-center gap-1.5">
        {p.tags.map((t) => (
          <span key={t.slug} className={`ndx-chip ${t.tier === "user" ? "" : "ndx-chip--found"} gap-1`} data-tag={t.slug} data-tip={t.tier === "user" ? undefined : FOUND_TIP} title={t.tier === "user" ? undefined : FOUND_TIP}>
            {t.label}
            <button
              type="button"
              aria-label={`Remove tag ${t.label}`}
              disabled={busy}
              className="text-ink-muted hover:text-ink disabled:opacity-50"
              onClick={() => void send(p.tags.filter((x) => x.slug !== t.slug).map((x) => x.slug))}
            >
              <X className="size-3" aria-hidden="true" />
            </button>
          </span>
        ))}
        <TagAdder busy={busy} full={full} fullTip="A preset can carry at most 32 tags" onAdd={(t) => void send([...p.tags.map((x) => x.slug), t])} />
      </div>
      {p.tags.length > 0 && <p className="text-[12px] text-ink-muted">{tagsOrigin(p)}</p>}
    </section>
  );
}
