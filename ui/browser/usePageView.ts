// The state and actions of the page a tab shows: the address bar (with the panel's shortcut
// keys, which focus it), find on page, and the tool bar's pick, text, screenshot, diagnostics and
// viewport actions. The views in PageParts.tsx only draw what these hold.

import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FocusEvent, type KeyboardEvent, type RefObject } from "react";
import { openMenuAt } from "../shell/overlays";
import { setLayout } from "../shell/actions/layoutActions";
import { clampRightWidth } from "../shell/frame/RightPanel";
import { toast } from "../shell/toasts";
import { currentProject } from "../shell/workspace/selectors";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { callBrowserTab, fireBrowserAction } from "./calls";
import { attachCapture, copyAddress, runBrowserKey, VIEWPORTS } from "./panel";
import { useNativePlacement } from "./placement";
import { updateTab, useBrowser, type BrowserTab } from "./store";
import { navigateTab, zoomTab } from "./tabs";

const KEY_EVENT = "brindlex:browser-key";

export interface Diagnostics {
  url?: string;
  errors?: string[];
  resources?: number;
  slowest?: { path: string; ms: number }[];
}

export function usePageView(tab: BrowserTab) {
  const project = useWorkspace(currentProject);
  const share = useBrowser((state) => state.share);
  const confirm = useBrowser((state) => state.confirm);
  const previews = useBrowser((state) => state.previews[tab.scope]);
  const find = useFindBar(tab);
  const address = useAddressBar(tab, find.toggleFind);
  const tools = usePageTools(tab, find.toggleFind);
  return { tab, project, share, confirm, previews, shared: share?.id === tab.id, find, address, tools };
}

export type PageModel = ReturnType<typeof usePageView>;

/** The typed address, kept while the field has the focus, and why it opens nothing; the
 * panel's shortcut keys, which act on the tab and may focus the field. */
function useAddressBar(tab: BrowserTab, toggleFind: () => void) {
  const [typed, setTyped] = useState(tab.url);
  const [focused, setFocused] = useState(false);
  // Why the typed text opens nothing. The page's own view covers the toasts over the panel, so
  // the reason shows under the bar, with the text kept for the user to correct.
  const [error, setError] = useState<string>();
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!focused) setTyped(tab.url);
  }, [tab.url, focused]);
  useEffect(() => {
    if (tab.url === "") field.current?.focus();
  }, [tab.url]);
  useEffect(() => {
    const onKey = (event: Event) => {
      const key = String((event as CustomEvent).detail ?? "");
      runBrowserKey(key, tab, { focusAddress: () => field.current?.select() ?? field.current?.focus(), toggleFind });
      if (key === "l") field.current?.focus();
    };
    window.addEventListener(KEY_EVENT, onKey);
    return () => window.removeEventListener(KEY_EVENT, onKey);
  }, [tab, toggleFind]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      const failure = navigateTab(tab, typed);
      setError(failure);
      if (failure) event.currentTarget.select();
      else event.currentTarget.blur();
    } else if (event.key === "Escape") {
      setTyped(tab.url);
      setError(undefined);
      event.currentTarget.blur();
    }
  };
  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    setTyped(event.target.value);
    setError(undefined);
  };
  const onFocus = (event: FocusEvent<HTMLInputElement>) => {
    setFocused(true);
    event.currentTarget.select();
  };
  const onBlur = (event: FocusEvent<HTMLInputElement>) => {
    setFocused(false);
    if (!event.relatedTarget) {
      setTyped(tab.url);
      setError(undefined);
    }
  };
  return { field, typed, error, onChange, onFocus, onBlur, onKeyDown };
}

function useFindBar(tab: BrowserTab) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [noMatch, setNoMatch] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  const toggleFind = useCallback(() => {
    setOpen((open) => {
      if (open) fireBrowserAction(tab.id, "find", { query: "" });
      return !open;
    });
  }, [tab.id]);
  // Opened by key or menu, the find bar takes the typing at once.
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  const find = (text: string, reverse = false) => {
    callBrowserTab<boolean>(tab.id, "find", { query: text, reverse })
      .then((found) => setNoMatch(text !== "" && found !== true))
      .catch((failure) => toast(`Find on page: ${String(failure instanceof Error ? failure.message : failure)}`, "error"));
  };
  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    setQuery(event.target.value);
    find(event.target.value);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") find(query, event.shiftKey);
    else if (event.key === "Escape") toggleFind();
  };
  return { field, open, noMatch, query, toggleFind, onChange, onKeyDown };
}

/** Whether the tab still shows the page an answer was asked of. */
const stillOn = (tab: BrowserTab, url: string) => useBrowser.getState().tabs.find((t) => t.id === tab.id)?.url === url;

/** The native page's box and the tool bar: picking an element, reading text, a screenshot, the
 * diagnostics, and the viewport, zoom and page tools menu. */
function usePageTools(tab: BrowserTab, toggleFind: () => void) {
  const [picking, setPicking] = useState(false);
  const [diagnostics, setDiagnostics] = useState<Diagnostics | undefined>();
  const box = useRef<HTMLDivElement>(null);
  const shown = tab.url !== "" && !tab.error;
  const covered = useNativePlacement(box, tab.id, tab.scope, shown);

  useEffect(() => setDiagnostics(undefined), [tab.url]);
  useEffect(
    () => () => {
      fireBrowserAction(tab.id, "cancelPick");
    },
    [tab.id],
  );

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
        if (value != null && stillOn(tab, url)) attachCapture(value);
      })
      .catch(() => toast("Couldn’t read the page", "error"))
      .finally(() => setPicking(false));
  };
  const readDiagnostics = () => {
    if (diagnostics) {
      setDiagnostics(undefined);
      return;
    }
    const url = tab.url;
    callBrowserTab<Diagnostics>(tab.id, "diagnostics")
      .then((value) => {
        if (stillOn(tab, url)) setDiagnostics(value ?? {});
      })
      .catch(() => toast("Couldn’t read diagnostics", "error"));
  };
  const width = tab.width || Math.round(box.current?.getBoundingClientRect().width ?? 0);
  return {
    box,
    covered,
    loaded: shown && !tab.loading,
    picking,
    diagnostics,
    width,
    pick,
    inspect: () => inspectPage(tab),
    copyShot: () => copyScreenshot(tab),
    readDiagnostics,
    closeDiagnostics: () => setDiagnostics(undefined),
    viewportMenu: (element: Element) => openViewportMenu(element, tab, box, toggleFind),
  };
}

function inspectPage(tab: BrowserTab): void {
  const url = tab.url;
  callBrowserTab(tab.id, "inspect")
    .then((value) => {
      if (stillOn(tab, url)) attachCapture(value);
    })
    .catch(() => toast("Couldn’t read the page", "error"));
}

function copyScreenshot(tab: BrowserTab): void {
  callBrowserTab(tab.id, "copy")
    .then(() => toast("Screenshot copied", "success"))
    .catch(() => toast("Screenshot failed", "error"));
}

function openViewportMenu(element: Element, tab: BrowserTab, box: RefObject<HTMLDivElement | null>, toggleFind: () => void): void {
  // A viewport wider than the stage widens the panel by the difference, as far as the window allows.
  const chooseWidth = (px: number) => {
    updateTab(tab.id, { width: px });
    const stage = box.current?.parentElement?.getBoundingClientRect().width ?? 0;
    const { ui, panelExpanded } = getWorkspace();
    if (!panelExpanded && stage > 0 && stage < px) setLayout({ rightWidth: clampRightWidth(ui.rightWidth + (px - stage), window.innerWidth) });
  };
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
}
