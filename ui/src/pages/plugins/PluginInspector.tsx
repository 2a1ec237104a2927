// The inspector of the selected plug-in: counts, version and install state,
// its note, identity and the projects that use it.

import { ExternalLink } from "lucide-react";
import { api } from "../../core/api";
import type { ProjectRowDto, RankedPluginDto } from "../../core/dto";
import { showError } from "../../core/errors";
import { usePluginRow, usePluginProjects, usePlugins, usePluginUpdateTarget } from "../../core/queries";
import { NotesSection } from "../../components/inspector/NotesSection";
import {
  InspectorHeader,
  InspectorList,
  InspectorListRow,
  InspectorRow,
  InspectorSection,
  InspectorSkeleton,
  ReadoutBand,
  ReadoutCard,
} from "../../components/inspector/parts";
import { RowActionButton } from "../../components/list/ListParts";
import { AddToPlaylistMenu } from "../../components/list/PlaylistMenus";
import { useUiStore } from "../../state/ui";
import { installState, scoreText } from "./model";
import { PLUGINS_TIP } from "./PluginsPage";
import { WORDS } from "../../core/platform";
import { displayName, formatDay } from "../../core/format";

export const projectsWord = (n: number) => (n === 1 ? "project" : "projects");

/** The plug-in from the ranked window, or asked alone when the window does not hold it. */
function usePluginForInspector(id: number | null) {
  const window = usePlugins(true, null);
  const inWindow = id === null ? undefined : window.data?.rows.find((r) => r.plugin_id === id);
  const needRow = id !== null && window.data !== undefined && inWindow === undefined && window.data.total > window.data.rows.length;
  const row = usePluginRow(id, needRow);
  const loading = id !== null && (window.isPending || (needRow && row.isPending));
  return { plugin: inWindow ?? (needRow ? (row.data ?? null) : null), loading };
}

export function PluginInspector({ id }: { id: number | null }) {
  const { plugin, loading } = usePluginForInspector(id);
  if (loading) return <InspectorSkeleton />;
  if (!plugin) return <Empty text="Select a plugin." />;
  return <PluginDetail p={plugin} />;
}

function Empty({ text }: { text: string }) {
  return (
    <div className="p-4">
      <div className="nd-empty ndx-empty--compact">{text}</div>
    </div>
  );
}

export function UsedIn({ projects, count }: { projects: ProjectRowDto[] | undefined; count: number }) {
  const selectProject = useUiStore((s) => s.selectProject);
  const setPage = useUiStore((s) => s.setPage);
  const list = projects ?? [];
  return (
    <InspectorSection title="Used in" count={count} unit={projectsWord(count)}>
      <InspectorList count={list.length} empty="Not used yet.">
        {list.map((p, i) => (
          <InspectorListRow
            key={p.id}
            last={i === list.length - 1}
            primary={p.name}
            trailing={<span className="text-[12px] tabular-nums">{formatDay(p.mtime)}</span>}
            onClick={() => {
              selectProject(p.id);
              setPage("projects");
            }}
          />
        ))}
      </InspectorList>
    </InspectorSection>
  );
}

function PluginDetail({ p }: { p: RankedPluginDto }) {
  const target = usePluginUpdateTarget(p.is_native ? null : p.plugin_id);
  const projects = usePluginProjects(p.plugin_id);
  const noVendor = p.is_native || !target.data || target.data.kind === "none";
  const notInstalled = <span className="ndx-chip text-caution">Not installed</span>;
  const install = installState(p);
  return (
    <div className="flex flex-col p-4 pb-8" data-testid="plugin-inspector">
      <InspectorHeader
        title={displayName(p.name)}
        actions={
          <>
            <AddToPlaylistMenu kind="plugins" entityId={p.plugin_id} label={p.name} size="sm" />
            <RowActionButton
              label="Vendor page"
              tooltip={target.data?.label ?? "Vendor page"}
              size="sm"
              icon={<ExternalLink aria-hidden="true" />}
              disabledReason={noVendor ? "No vendor page for this plugin" : null}
              onClick={() => void api.openUpdateTarget(p.plugin_id).catch((e: unknown) => showError(e))}
            />
          </>
        }
      />
      <div className="mt-4">
        <ReadoutBand>
          <ReadoutCard label="Projects" value={p.project_count.toLocaleString()} />
          <ReadoutCard label="Instances" value={p.instance_count.toLocaleString()} />
          <ReadoutCard label="Last used" size="sm" value={formatDay(p.last_used)} />
          <ReadoutCard
            label="Version"
            size="sm"
            value={p.version ? `v${p.version}` : "—"}
            sub={{ included: undefined, installed: "Installed", missing: notInstalled, unknown: "Install unknown" }[install]}
          />
        </ReadoutBand>
      </div>
      <NotesSection address={{ kind: "plugin", key: p.dev_identifier }} />
      <InspectorSection title="Identity">
        <InspectorRow label="Vendor" value={p.vendor ?? "Unknown vendor"} />
        <InspectorRow label="Format" value={p.is_native ? "Ableton device" : p.format.toUpperCase()} />
        <InspectorRow
          label="Status"
          wide={(p.is_native && p.installed === null) || install === "unknown"}
          value={
            p.is_native ? (
              <>
                Included with Live
                {p.installed === null && <span className="block text-[12px] text-ink-muted">Live not found on this {WORDS.computer}</span>}
              </>
            ) : install === "missing" ? (
              notInstalled
            ) : install === "unknown" ? (
              "Unknown — no scan has said whether it's installed"
            ) : (
              "Installed"
            )
          }
        />
        <InspectorRow
          label="Usage score"
          wide
          value={
            <span>
              {scoreText(p.score)}
              <span className="block text-label text-ink-muted">{PLUGINS_TIP}</span>
            </span>
          }
          last
        />
      </InspectorSection>
      <UsedIn projects={projects.data} count={p.project_count} />
    </div>
  );
}
