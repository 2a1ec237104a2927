// The settings page: six tabs of panels in one scrolling column. Opening
// settings at a named section lands on that section's panel and highlights it
// for a moment.

import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { PageHeader } from "../../components/frame/PageHeader";
import { FolderLists, FullDiskAccessCard } from "../../components/folders/FolderLists";
import { settingsSectionTabs, SETTINGS_TABS, useUiStore, type SettingsTab } from "../../state/ui";
import { readDuration } from "../../theme/tokens";
import { AboutTab } from "./AboutTab";
import { AdvancedTab } from "./AdvancedTab";
import { CollectionsTab } from "./CollectionsTab";
import { BounceFoldersPanel, SerumFoldersPanel } from "./FolderPanels";
import { GeneralTab } from "./GeneralTab";
import { LibraryTab } from "./LibraryTab";
import { SECTIONS, TABS } from "./model";
import { FoundHeading } from "./parts";

for (const [section, { tab }] of Object.entries(SECTIONS)) if (!settingsSectionTabs.has(section)) settingsSectionTabs.set(section, tab);

const FOUND_FALLBACK_MS = 1200;

function TabBody({ tab }: { tab: SettingsTab }): ReactNode {
  switch (tab) {
    case "general":
      return <GeneralTab />;
    case "folders":
      return (
        <>
          <FullDiskAccessCard />
          <FolderLists afterProjects={<BounceFoldersPanel />} />
          <SerumFoldersPanel />
        </>
      );
    case "library":
      return <LibraryTab />;
    case "collections":
      return <CollectionsTab />;
    case "advanced":
      return <AdvancedTab />;
    case "about":
      return <AboutTab />;
  }
}

/** Scrolls to a pending section's panel once its heading is drawn, then records the landing. */
function useLanding(scrollRef: React.RefObject<HTMLDivElement | null>) {
  const tab = useUiStore((s) => s.settingsTab);
  const navigations = useUiStore((s) => s.navigations);
  const section = useUiStore((s) => s.settingsSection);
  const found = useUiStore((s) => s.settingsFound);
  const seq = useUiStore((s) => s.settingsFoundSeq);

  useLayoutEffect(() => {
    if (useUiStore.getState().settingsSection === null) scrollRef.current?.scrollTo({ top: 0 });
  }, [tab, navigations, scrollRef]);

  useEffect(() => {
    const area = scrollRef.current;
    if (section === null || !area) return;
    const heading = SECTIONS[section]?.heading ?? section;
    const tryLand = () => {
      const el = area.querySelector(`[id="${CSS.escape(heading)}"]`);
      if (!el) return false;
      const panel = el.closest("section") ?? el;
      panel.scrollIntoView({ block: "start" });
      useUiStore.getState().landSettings(section);
      return true;
    };
    if (tryLand()) return;
    const watch = new MutationObserver(() => {
      if (tryLand()) watch.disconnect();
    });
    watch.observe(area, { childList: true, subtree: true });
    return () => watch.disconnect();
  }, [section, tab, scrollRef]);

  useEffect(() => {
    if (found === null) return;
    const t = setTimeout(() => useUiStore.getState().clearSettingsFound(), readDuration("--dur-found", FOUND_FALLBACK_MS) * 1000);
    return () => clearTimeout(t);
  }, [found, seq]);

  return found === null ? null : (SECTIONS[found]?.heading ?? found);
}

export function SettingsPage() {
  const tab = useUiStore((s) => s.settingsTab);
  const setTab = useUiStore((s) => s.setSettingsTab);
  const scrollRef = useRef<HTMLDivElement>(null);
  const foundHeading = useLanding(scrollRef);
  return (
    <div className="reveal-page flex h-full flex-col">
      <PageHeader title="Settings" />
      <div role="tablist" aria-label="Settings sections" className="nd-tabs mx-5 mt-3 shrink-0">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`settings-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls="settings-panel"
            className="nd-tab"
            onClick={() => (SETTINGS_TABS as readonly string[]).includes(t.id) && setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div ref={scrollRef} id="settings-panel" role="tabpanel" aria-labelledby={`settings-tab-${tab}`} className="min-h-0 flex-1 overflow-y-auto">
        <FoundHeading.Provider value={foundHeading}>
          <div className="ndx-settings-column mx-auto flex w-full max-w-2xl flex-col gap-5 p-5">
            <TabBody tab={tab} />
          </div>
        </FoundHeading.Provider>
      </div>
    </div>
  );
}
