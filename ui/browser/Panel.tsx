// The browser panel: the scope's tabs and the page the current one shows. The page's bars,
// stage and tools are drawn by PageParts.tsx from the state in usePageView.ts.

import "./browser.css";
import { MoreHorizontal, Plus, X } from "lucide-react";
import { useEffect } from "react";
import { IconButton } from "../shell/frame/elements";
import { withShortcut } from "../shell/keys";
import { openMenuAt } from "../shell/overlays";
import { currentFolder, currentProject } from "../shell/workspace/selectors";
import { useWorkspace } from "../shell/workspace/store";
import { attachCapture, tabLabel } from "./panel";
import { DiagnosticsView, PageBars, PageNav, PageStage, PageTools } from "./PageParts";
import { MAX_TABS, useBrowser, type BrowserTab } from "./store";
import { closeTab, openInBrowser, openTab, selectTab } from "./tabs";
import { usePageView } from "./usePageView";

export default function BrowserPanel() {
  const scope = useWorkspace(currentFolder);
  const tabs = useBrowser((state) => state.tabs);
  const activeId = useBrowser((state) => (scope === undefined ? undefined : state.active[scope]));
  const own = tabs.filter((tab) => tab.scope === scope);
  const active = own.find((tab) => tab.id === activeId) ?? own[own.length - 1];

  useEffect(() => {
    if (scope === undefined) return;
    if (own.length === 0 && tabs.length < MAX_TABS) openTab(scope);
    else if (active && active.id !== activeId) selectTab(scope, active.id);
  }, [scope, own.length, tabs.length, active, activeId]);

  if (scope === undefined) return null;
  if (own.length === 0 && tabs.length >= MAX_TABS) return <TabsFull tabs={tabs} />;
  if (!active) return null;
  return (
    <div className="browser">
      <TabStrip scope={scope} tabs={own} active={active} />
      <PageView key={active.id} tab={active} />
    </div>
  );
}

function TabsFull({ tabs }: { tabs: BrowserTab[] }) {
  return (
    <div className="browser browser-full">
      <div className="browser-empty-title">{`${MAX_TABS} tabs open`}</div>
      <p>Close a tab to start browsing here.</p>
      <ul>
        {tabs.map((tab) => (
          <li key={tab.id}>
            <span title={tab.url}>{tabLabel(tab)}</span>
            <IconButton icon={X} label="Close tab" size={12} onClick={() => closeTab(tab.id)} />
          </li>
        ))}
      </ul>
    </div>
  );
}

function TabStrip({ scope, tabs, active }: { scope: string; tabs: BrowserTab[]; active: BrowserTab }) {
  const project = useWorkspace(currentProject);
  const menu = (element: Element) =>
    openMenuAt(element, [
      { header: "Open tabs" },
      ...tabs.map((tab) => ({ label: tabLabel(tab), checked: tab.id === active.id, onClick: () => selectTab(scope, tab.id) })),
      { separator: true as const },
      { header: "Project bookmarks" },
      ...(project?.bookmarks?.length
        ? project.bookmarks.map((entry) => ({ label: entry.title || entry.url, hint: entry.url, onClick: () => void openInBrowser(entry.url) }))
        : [{ label: "No bookmarks", disabled: true }]),
    ]);
  return (
    <div className="browser-tabs" role="tablist">
      {tabs.map((tab) => (
        <div key={tab.id} className={["browser-tab", tab.id === active.id && "current"].filter(Boolean).join(" ")}>
          <button type="button" role="tab" aria-selected={tab.id === active.id} title={tab.url} onClick={() => selectTab(scope, tab.id)}>
            {tabLabel(tab)}
          </button>
          <IconButton icon={X} label="Close tab" size={11} onClick={() => closeTab(tab.id)} />
        </div>
      ))}
      <IconButton icon={Plus} label={withShortcut("New tab", "⌘T")} onClick={() => openTab(scope)} />
      <IconButton icon={MoreHorizontal} label="Project tabs and bookmarks" onClick={(event) => menu(event.currentTarget)} />
    </div>
  );
}

function PageView({ tab }: { tab: BrowserTab }) {
  const page = usePageView(tab);
  const { diagnostics } = page.tools;
  return (
    <div className="browser-page">
      <PageNav page={page} />
      <PageBars page={page} />
      <PageStage page={page} />
      {diagnostics ? <DiagnosticsView diagnostics={diagnostics} onAttach={() => attachCapture(diagnostics)} onClose={page.tools.closeDiagnostics} /> : null}
      <PageTools page={page} />
    </div>
  );
}
