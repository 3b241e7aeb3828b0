// The browser panel: the scope's tabs, the navigation bar, find, the share, pick and approval
// bars, the native page's box, the empty and error pages, the diagnostics and the tool bar.

import "./browser.css";
import {
  ArrowLeft,
  ArrowRight,
  Bookmark as BookmarkIcon,
  BookmarkCheck,
  Camera,
  Crosshair,
  ExternalLink,
  Globe,
  Lock,
  MoreHorizontal,
  Plus,
  RotateCw,
  Share2,
  Activity,
  TextSelect,
  X,
  Monitor,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { IconButton } from "../shell/frame/elements";
import { withShortcut } from "../shell/keys";
import { openMenuAt } from "../shell/overlays";
import { currentFolder, currentProject } from "../shell/workspace/selectors";
import { clampRightWidth } from "../shell/frame/RightPanel";
import { setLayout } from "../shell/actions/layoutActions";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { toast } from "../shell/toasts";
import { webOrigin } from "./address";
import { callBrowserTab, fireBrowserAction } from "./calls";
import {
  attachCapture,
  COMMON_PORTS,
  copyAddress,
  isBookmarked,
  removeBookmark,
  runBrowserKey,
  shareState,
  tabLabel,
  toggleBookmark,
  toggleShare,
  VIEWPORTS,
} from "./panel";
import { useNativePlacement } from "./placement";
import { MAX_TABS, updateTab, useBrowser, type BrowserTab } from "./store";
import { closeTab, navigateTab, openInBrowser, openTab, selectTab, zoomTab } from "./tabs";

const KEY_EVENT = "brindlex:browser-key";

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

interface Diagnostics {
  url?: string;
  errors?: string[];
  resources?: number;
  slowest?: { path: string; ms: number }[];
}

function PageView({ tab }: { tab: BrowserTab }) {
  const project = useWorkspace(currentProject);
  const share = useBrowser((state) => state.share);
  const confirm = useBrowser((state) => state.confirm);
  const previews = useBrowser((state) => state.previews[tab.scope]);
  const [typed, setTyped] = useState(tab.url);
  const [focused, setFocused] = useState(false);
  // Why the typed text opens nothing. The page's own view covers the toasts over the panel, so
  // the reason shows under the bar, with the text kept for the user to correct.
  const [addressError, setAddressError] = useState<string>();
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [noMatch, setNoMatch] = useState(false);
  const [picking, setPicking] = useState(false);
  const [diagnostics, setDiagnostics] = useState<Diagnostics | undefined>();
  const address = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const findField = useRef<HTMLInputElement>(null);
  const shown = tab.url !== "" && !tab.error;
  const covered = useNativePlacement(box, tab.id, tab.scope, shown);
  const loaded = shown && !tab.loading;
  const shared = share?.id === tab.id;

  useEffect(() => {
    if (!focused) setTyped(tab.url);
  }, [tab.url, focused]);
  useEffect(() => setDiagnostics(undefined), [tab.url]);
  useEffect(() => {
    if (tab.url === "") address.current?.focus();
  }, [tab.url]);
  useEffect(
    () => () => {
      fireBrowserAction(tab.id, "cancelPick");
    },
    [tab.id],
  );

  const toggleFind = useCallback(() => {
    setFindOpen((open) => {
      if (open) fireBrowserAction(tab.id, "find", { query: "" });
      return !open;
    });
  }, [tab.id]);
  // Opened by key or menu, the find bar takes the typing at once.
  useEffect(() => {
    if (findOpen) findField.current?.focus();
  }, [findOpen]);

  useEffect(() => {
    const onKey = (event: Event) => {
      const key = String((event as CustomEvent).detail ?? "");
      runBrowserKey(key, tab, { focusAddress: () => address.current?.select() ?? address.current?.focus(), toggleFind });
      if (key === "l") address.current?.focus();
    };
    window.addEventListener(KEY_EVENT, onKey);
    return () => window.removeEventListener(KEY_EVENT, onKey);
  }, [tab, toggleFind]);

  const find = (text: string, reverse = false) => {
    callBrowserTab<boolean>(tab.id, "find", { query: text, reverse })
      .then((found) => setNoMatch(text !== "" && found !== true))
      .catch((failure) => toast(`Find on page: ${String(failure instanceof Error ? failure.message : failure)}`, "error"));
  };

  const onAddressKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      const failure = navigateTab(tab, typed);
      setAddressError(failure);
      if (failure) event.currentTarget.select();
      else event.currentTarget.blur();
    } else if (event.key === "Escape") {
      setTyped(tab.url);
      setAddressError(undefined);
      event.currentTarget.blur();
    }
  };

  const samePage = (url: string) => (current: BrowserTab | undefined) => current?.url === url;
  const pick = () => {
    if (picking) {
      fireBrowserAction(tab.id, "cancelPick");
      setPicking(false);
      return;
    }
    const url = tab.url;
    setPicking(true);
    callBrowserTab(tab.id, "pick")
      .then((value) => {
        if (value != null && samePage(url)(useBrowser.getState().tabs.find((t) => t.id === tab.id))) attachCapture(value);
      })
      .catch(() => toast("Couldn’t read the page", "error"))
      .finally(() => setPicking(false));
  };
  const inspect = () => {
    const url = tab.url;
    callBrowserTab(tab.id, "inspect")
      .then((value) => {
        if (samePage(url)(useBrowser.getState().tabs.find((t) => t.id === tab.id))) attachCapture(value);
      })
      .catch(() => toast("Couldn’t read the page", "error"));
  };
  const copyShot = () => {
    callBrowserTab(tab.id, "copy")
      .then(() => toast("Screenshot copied", "success"))
      .catch(() => toast("Screenshot failed", "error"));
  };
  const readDiagnostics = () => {
    if (diagnostics) {
      setDiagnostics(undefined);
      return;
    }
    const url = tab.url;
    callBrowserTab<Diagnostics>(tab.id, "diagnostics")
      .then((value) => {
        if (samePage(url)(useBrowser.getState().tabs.find((t) => t.id === tab.id))) setDiagnostics(value ?? {});
      })
      .catch(() => toast("Couldn’t read diagnostics", "error"));
  };

  const width = tab.width || Math.round(box.current?.getBoundingClientRect().width ?? 0);
  // A viewport wider than the stage widens the panel by the difference, as far as the window allows.
  const chooseWidth = (px: number) => {
    updateTab(tab.id, { width: px });
    const stage = box.current?.parentElement?.getBoundingClientRect().width ?? 0;
    const { ui, panelExpanded } = getWorkspace();
    if (!panelExpanded && stage > 0 && stage < px) setLayout({ rightWidth: clampRightWidth(ui.rightWidth + (px - stage), window.innerWidth) });
  };
  const viewportMenu = (element: Element) =>
    openMenuAt(element, [
      { header: "Viewport" },
      { label: "Fit panel", checked: tab.width === 0, onClick: () => updateTab(tab.id, { width: 0 }) },
      ...VIEWPORTS.map((px) => ({ label: `${px} px`, checked: tab.width === px, onClick: () => chooseWidth(px) })),
      { separator: true as const },
      { label: "Zoom in", shortcut: "⌘=", onClick: () => zoomTab(tab, tab.zoom + 0.1) },
      { label: "Zoom out", shortcut: "⌘-", onClick: () => zoomTab(tab, tab.zoom - 0.1) },
      { label: `Reset zoom (${Math.round(tab.zoom * 100)}%)`, shortcut: "⌘0", onClick: () => zoomTab(tab, 1) },
      { separator: true as const },
      { label: "Find on page", shortcut: "⌘F", onClick: toggleFind },
      { label: "Copy address", disabled: tab.url === "", onClick: () => copyAddress(tab.url) },
    ]);

  const sharing = shareState(tab);
  const https = tab.url.toLowerCase().startsWith("https://");
  const bookmarked = isBookmarked(project, tab.url);

  return (
    <div className="browser-page">
      <div className="browser-nav">
        <IconButton icon={ArrowLeft} label={withShortcut("Back", "⌘[")} disabled={!tab.back} onClick={() => fireBrowserAction(tab.id, "back")} />
        <IconButton icon={ArrowRight} label={withShortcut("Forward", "⌘]")} disabled={!tab.forward} onClick={() => fireBrowserAction(tab.id, "forward")} />
        <IconButton
          icon={tab.loading ? X : RotateCw}
          label={withShortcut(tab.loading ? "Stop loading" : "Reload", "⌘R")}
          disabled={tab.url === ""}
          onClick={() => (tab.error ? navigateTab(tab, tab.url) : fireBrowserAction(tab.id, tab.loading ? "stop" : "reload"))}
        />
        <div className="browser-address">
          {https ? <Lock size={12} aria-hidden /> : null}
          <input
            ref={address}
            aria-label="Address or search"
            placeholder="Search or enter address"
            value={typed}
            spellCheck={false}
            onChange={(event) => {
              setTyped(event.target.value);
              setAddressError(undefined);
            }}
            onFocus={(event) => {
              setFocused(true);
              event.currentTarget.select();
            }}
            onBlur={(event) => {
              setFocused(false);
              if (!event.relatedTarget) {
                setTyped(tab.url);
                setAddressError(undefined);
              }
            }}
            onKeyDown={onAddressKey}
          />
          {tab.loading ? <span className="browser-progress" style={{ width: `${Math.max(5, tab.progress * 100)}%` }} /> : null}
        </div>
        {project ? (
          <IconButton
            icon={bookmarked ? BookmarkCheck : BookmarkIcon}
            label={bookmarked ? "Remove bookmark" : "Bookmark in project"}
            disabled={!webOrigin(tab.url)}
            active={bookmarked}
            onClick={() => void toggleBookmark(project, tab)}
          />
        ) : null}
        <IconButton icon={ExternalLink} label="Open externally" disabled={tab.url === ""} onClick={() => void openInBrowser(tab.url, true)} />
      </div>
      {addressError ? (
        <div className="browser-bar browser-address-error" role="alert">
          {addressError}
        </div>
      ) : null}
      {findOpen ? (
        <div className="browser-find">
          <input
            ref={findField}
            aria-label="Find on page"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              find(event.target.value);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter") find(query, event.shiftKey);
              else if (event.key === "Escape") toggleFind();
            }}
          />
          {noMatch ? <span className="browser-nomatch">No match</span> : null}
          <IconButton icon={X} label="Close find" size={12} onClick={toggleFind} />
        </div>
      ) : null}
      {shared && share ? (
        <div className="browser-bar browser-share-bar">
          <span>{`${share.runId ? "Sharing" : "Shared for next message"} · ${share.origin}`}</span>
          <button type="button" onClick={() => void toggleShare(tab)}>Stop</button>
        </div>
      ) : null}
      {picking ? (
        <div className="browser-bar">
          <span>Choose an element for the chat</span>
          <button type="button" onClick={pick}>Cancel</button>
        </div>
      ) : null}
      {confirm && shared ? (
        <div className="browser-bar browser-approval" role="alertdialog" aria-label="Approve browser action">
          <div>
            <strong>{`${confirm.name === "click" ? "Click" : "Fill"} “${confirm.label}”?`}</strong>
            {confirm.value !== undefined ? <div className="browser-approval-value">{confirm.value}</div> : null}
            {confirm.destination ? <div className="browser-approval-destination">{confirm.destination}</div> : null}
          </div>
          <button type="button" onClick={() => confirm.decide(false)}>Decline</button>
          <button type="button" className="primary" onClick={() => confirm.decide(true)}>Allow once</button>
        </div>
      ) : null}
      <div className="browser-stage">
        {tab.error ? (
          <div className="browser-error">
            <div className="browser-empty-title">Can’t display this page</div>
            <p>{tab.error}</p>
            <button type="button" onClick={() => navigateTab(tab, tab.url)}>Try again</button>
          </div>
        ) : tab.url === "" ? (
          <EmptyPage tab={tab} previews={previews ?? []} />
        ) : (
          <div ref={box} className="browser-view" style={tab.width ? { width: tab.width, minWidth: tab.width } : undefined}>
            {covered ? <Globe size={28} aria-hidden className="browser-globe" /> : null}
          </div>
        )}
      </div>
      {diagnostics ? (
        <div className="browser-diagnostics">
          <div>{`${diagnostics.errors?.length ?? 0} page errors · ${diagnostics.resources ?? 0} requests`}</div>
          <ul>
            {(diagnostics.errors ?? []).map((error, i) => (
              <li key={`e${i}`}>{error}</li>
            ))}
            {(diagnostics.slowest ?? []).map((entry, i) => (
              <li key={`s${i}`}>{`${entry.path} ${entry.ms} ms`}</li>
            ))}
          </ul>
          <button type="button" onClick={() => attachCapture(diagnostics)}>Attach diagnostics to chat</button>
          <button type="button" onClick={() => setDiagnostics(undefined)}>Close diagnostics</button>
        </div>
      ) : null}
      <div className="browser-tools">
        <IconButton icon={Crosshair} label="Pick element for chat" active={picking} disabled={!loaded} onClick={pick} />
        <IconButton icon={TextSelect} label="Attach selection or page text" disabled={!loaded} onClick={inspect} />
        <IconButton icon={Camera} label="Copy screenshot" disabled={!loaded} onClick={copyShot} />
        <IconButton icon={Activity} label="Errors and resource timings" active={!!diagnostics} disabled={!loaded} onClick={readDiagnostics} />
        <IconButton icon={Monitor} label="Viewport, zoom and page tools" disabled={!loaded} onClick={(event) => viewportMenu(event.currentTarget)}>
          <span className="browser-width">{`${width} px`}</span>
        </IconButton>
        <span className="browser-spacer" />
        <button
          type="button"
          className={["browser-share", shared && "active"].filter(Boolean).join(" ")}
          disabled={!shared && !sharing.enabled}
          title={shared ? "Disconnect" : sharing.tooltip}
          onClick={() => void toggleShare(tab)}
        >
          <Share2 size={13} aria-hidden />
          {shared ? "Disconnect" : "Share tab"}
        </button>
      </div>
    </div>
  );
}

function EmptyPage({ tab, previews }: { tab: BrowserTab; previews: string[] }) {
  const project = useWorkspace(currentProject);
  const listed = new Set(previews);
  const ports = previews.length < 3 ? COMMON_PORTS.filter((port) => !listed.has(`http://localhost:${port}`)) : [];
  return (
    <div className="browser-empty">
      <Globe size={26} aria-hidden />
      <div className="browser-empty-title">Browser</div>
      <p>Open a local preview or search the web.</p>
      {project?.bookmarks?.length ? (
        <section>
          <h4>{project.name}</h4>
          {project.bookmarks.map((entry) => (
            <div key={entry.url} className="browser-link-row">
              <button type="button" title={entry.url} onClick={() => navigateTab(tab, entry.url)}>
                {entry.title || entry.url}
              </button>
              <IconButton icon={X} label="Remove bookmark" size={11} onClick={() => removeBookmark(project, entry.url)} />
            </div>
          ))}
        </section>
      ) : null}
      {previews.length ? (
        <section>
          <h4>From this project’s terminal</h4>
          {previews.map((origin) => (
            <button key={origin} type="button" className="browser-link" onClick={() => navigateTab(tab, origin)}>
              {origin.replace(/^http:\/\//, "")}
            </button>
          ))}
        </section>
      ) : null}
      {ports.length ? (
        <section>
          <h4>Common ports</h4>
          {ports.map((port) => (
            <button key={port} type="button" className="browser-link" onClick={() => navigateTab(tab, `http://localhost:${port}`)}>
              {`localhost:${port}`}
            </button>
          ))}
        </section>
      ) : null}
      <p className="browser-note">Tabs share cookies within this project until you close them.</p>
    </div>
  );
}
