// The views of the page a tab shows: the navigation bar with the address, the bars under it
// (a bad address, find, the share, picking and an agent's action to approve), the stage with the
// native page's box or the error and empty pages, the diagnostics and the tool bar. Their state
// and actions are in usePageView.ts.

import {
  Activity,
  ArrowLeft,
  ArrowRight,
  Bookmark as BookmarkIcon,
  BookmarkCheck,
  Camera,
  Crosshair,
  ExternalLink,
  Globe,
  Lock,
  Monitor,
  RotateCw,
  Share2,
  TextSelect,
  X,
} from "lucide-react";
import { IconButton } from "../shell/frame/elements";
import { withShortcut } from "../shell/keys";
import { currentProject } from "../shell/workspace/selectors";
import { useWorkspace } from "../shell/workspace/store";
import { webOrigin } from "./address";
import { fireBrowserAction } from "./calls";
import { COMMON_PORTS, isBookmarked, removeBookmark, shareState, toggleBookmark, toggleShare } from "./panel";
import type { BrowserTab } from "./store";
import { navigateTab, openInBrowser } from "./tabs";
import type { Diagnostics, PageModel } from "./usePageView";

export function PageNav({ page }: { page: PageModel }) {
  const { tab, project, address } = page;
  const bookmarked = isBookmarked(project, tab.url);
  return (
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
        {tab.url.toLowerCase().startsWith("https://") ? <Lock size={12} aria-hidden /> : null}
        <input
          ref={address.field}
          aria-label="Address or search"
          placeholder="Search or enter address"
          value={address.typed}
          spellCheck={false}
          onChange={address.onChange}
          onFocus={address.onFocus}
          onBlur={address.onBlur}
          onKeyDown={address.onKeyDown}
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
  );
}

export function PageBars({ page }: { page: PageModel }) {
  const { tab, find, share, confirm, shared } = page;
  return (
    <>
      {page.address.error ? (
        <div className="browser-bar browser-address-error" role="alert">
          {page.address.error}
        </div>
      ) : null}
      {find.open ? (
        <div className="browser-find">
          <input ref={find.field} aria-label="Find on page" value={find.query} onChange={find.onChange} onKeyDown={find.onKeyDown} />
          {find.noMatch ? <span className="browser-nomatch">No match</span> : null}
          <IconButton icon={X} label="Close find" size={12} onClick={find.toggleFind} />
        </div>
      ) : null}
      {shared && share ? (
        <div className="browser-bar browser-share-bar">
          <span>{`${share.runId ? "Sharing" : "Shared for next message"} · ${share.origin}`}</span>
          <button type="button" onClick={() => void toggleShare(tab)}>Stop</button>
        </div>
      ) : null}
      {page.tools.picking ? (
        <div className="browser-bar">
          <span>Choose an element for the chat</span>
          <button type="button" onClick={page.tools.pick}>Cancel</button>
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
    </>
  );
}

export function PageStage({ page }: { page: PageModel }) {
  const { tab, tools } = page;
  return (
    <div className="browser-stage">
      {tab.error ? (
        <div className="browser-error">
          <div className="browser-empty-title">Can’t display this page</div>
          <p>{tab.error}</p>
          <button type="button" onClick={() => navigateTab(tab, tab.url)}>Try again</button>
        </div>
      ) : tab.url === "" ? (
        <EmptyPage tab={tab} previews={page.previews ?? []} />
      ) : (
        <div ref={tools.box} className="browser-view" style={tab.width ? { width: tab.width, minWidth: tab.width } : undefined}>
          {tools.covered ? <Globe size={28} aria-hidden className="browser-globe" /> : null}
        </div>
      )}
    </div>
  );
}

export function DiagnosticsView({ diagnostics, onAttach, onClose }: { diagnostics: Diagnostics; onAttach: () => void; onClose: () => void }) {
  return (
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
      <button type="button" onClick={onAttach}>Attach diagnostics to chat</button>
      <button type="button" onClick={onClose}>Close diagnostics</button>
    </div>
  );
}

export function PageTools({ page }: { page: PageModel }) {
  const { tab, tools, shared } = page;
  const sharing = shareState(tab);
  return (
    <div className="browser-tools">
      <IconButton icon={Crosshair} label="Pick element for chat" active={tools.picking} disabled={!tools.loaded} onClick={tools.pick} />
      <IconButton icon={TextSelect} label="Attach selection or page text" disabled={!tools.loaded} onClick={tools.inspect} />
      <IconButton icon={Camera} label="Copy screenshot" disabled={!tools.loaded} onClick={tools.copyShot} />
      <IconButton icon={Activity} label="Errors and resource timings" active={!!tools.diagnostics} disabled={!tools.loaded} onClick={tools.readDiagnostics} />
      <IconButton icon={Monitor} label="Viewport, zoom and page tools" disabled={!tools.loaded} onClick={(event) => tools.viewportMenu(event.currentTarget)}>
        <span className="browser-width">{`${tools.width} px`}</span>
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
