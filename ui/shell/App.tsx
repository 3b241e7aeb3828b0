// The root component: starts the window's subscriptions and the close guard, loads the
// workspace, runs the tool check, keeps the theme and text sizes on the page, installs the
// shortcuts, and shows the boot screen, the recovery screen or the frame. What the frame does not
// draw (the palette's box, the settings, the runtime …) starts loading once the frame is on screen.

import { useEffect, useLayoutEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { checkTools } from "./native/toolCheck";
import { guardClose } from "./closeGuard";
import { onCloseRequested, onDragDrop, subscribe, type DragDropPayload, type Release } from "./native/events";
import { ContextMenu } from "./frame/ContextMenu";
import { DialogHost } from "./frame/DialogHost";
import { installKeyHandler } from "./frame/keyHandler";
import { installTooltips } from "./frame/tooltips";
import { openMenuAtPointer, openMenuUnder } from "./frame/menuStore";
import { RightPanel, rightPanelWidth } from "./frame/RightPanel";
import { BootScreen, RecoveryScreen } from "./frame/Screens";
import { ThreadArea } from "./frame/ThreadArea";
import { Toasts } from "./frame/Toasts";
import { firstFrameCommitted } from "./frame/afterFirstFrame";
import { lazyView } from "./frame/lazyView";
import { openSettings } from "./actions/layoutActions";
import { native } from "./native/native";
import { registerFrameServices, type ChooseOptions, type ConfirmOptions } from "./overlays";
import { loadWorkspace, watchWorkspace } from "./workspace/persist";
import { dialogMessage, dialogOpen } from "./native/shellBuiltins";
import { Sidebar } from "./sidebar/Sidebar";
import { service, slots, useSlots } from "./slots";
import { setWorkspace, useWorkspace } from "./workspace/store";
import { applyTheme, systemIsLight } from "./theme/themeApply";
import { resolveTheme } from "./theme/themes";
import { openFolder } from "./actions/threadActions";

// The palette's box is a chunk of its own, loaded right after the first frame; a key pressed
// sooner loads it at once.
const PaletteBox = lazyView(() => import("./palette/Palette").then((module) => module.PaletteBox), () => null, "soon");

function Palette() {
  const mode = useWorkspace((state) => state.palette);
  return mode ? <PaletteBox key={mode} mode={mode} /> : null;
}

function confirmWithShell(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return dialogMessage(message, {
    title: options.title,
    kind: options.kind,
    okLabel: options.okLabel ?? "Yes",
    cancelLabel: options.cancelLabel ?? "No",
  });
}

function chooseWithShell(options: ChooseOptions = {}): Promise<string | string[] | null> {
  // The native chooser offers folders or files; file filters are not part of its arguments.
  return dialogOpen({ directory: options.directory, multiple: options.multiple, title: options.title, defaultPath: options.defaultPath });
}

/** Without a composer to take them, dropped folders open as projects. */
async function dropWithoutComposer(payload: DragDropPayload): Promise<void> {
  if (payload.type !== "drop") return;
  for (const path of payload.paths) {
    try {
      const [exists, isFolder] = await native.fsExists(path);
      if (exists && isFolder) openFolder(path);
    } catch {
      // A path that cannot be checked is left alone rather than guessed at.
    }
  }
}

function forwardDrop(payload: DragDropPayload): void {
  const composer = service("handleFileDrop");
  if (composer) composer(payload);
  else void dropWithoutComposer(payload);
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return width;
}

/** Mount steps 1 to 3: subscriptions, the close guard, the frame's services and the load. In the
 *  commit itself: the first commit is often the workspace's frame, and a key or menu event that
 *  comes the moment it is painted must find its subscription. */
function useWindowLifecycle(): void {
  useLayoutEffect(() => {
    const releaseServices = registerFrameServices({
      confirmDialog: confirmWithShell,
      chooseFolder: chooseWithShell,
      openMenu: openMenuAtPointer,
      openMenuAt: openMenuUnder,
    });
    const pending: Promise<Release>[] = [];
    const agents = slots().services.listenAgentEvents;
    if (agents) pending.push(agents());
    const browser = slots().services.browserSetup;
    if (browser) pending.push(browser());
    pending.push(onCloseRequested(guardClose));
    pending.push(subscribe("menu://settings", () => openSettings("general")));
    pending.push(onDragDrop(forwardDrop));
    const unwatch = watchWorkspace();
    void loadWorkspace();
    return () => {
      unwatch();
      releaseServices();
      for (const subscription of pending) void subscription.then((release) => release()).catch(() => undefined);
    };
  }, []);
}

/** Steps 4 to 9, once the workspace has loaded (and the theme, sizes and keys from the start). */
function useLoadedWork(loaded: boolean): void {
  const claudeBin = useWorkspace((state) => state.settings.claudeBin);
  const agyBin = useWorkspace((state) => state.settings.agyBin);
  const codexBin = useWorkspace((state) => state.settings.codexBin);
  const themeSetting = useWorkspace((state) => state.settings.theme);
  const fontSize = useWorkspace((state) => state.settings.fontSize);
  const monoSize = useWorkspace((state) => state.settings.monoSize);
  const startAccount = useSlots((state) => state.services.startAccount);
  const startUpdates = useSlots((state) => state.services.startUpdateScheduler);
  const refreshLimits = useSlots((state) => state.services.refreshStaleLimits);

  useEffect(() => {
    if (!loaded) return;
    const stops = [startAccount?.(), startUpdates?.()];
    return () => stops.forEach((stop) => stop?.());
  }, [loaded, startAccount, startUpdates]);

  // In the commit, so that the frame is first painted saying the tools are being checked, never
  // "Set up" for a moment.
  useLayoutEffect(() => {
    if (loaded) void checkTools();
  }, [loaded, claudeBin, agyBin, codexBin]);

  useLayoutEffect(() => {
    const apply = () => {
      const theme = resolveTheme(themeSetting, systemIsLight());
      setWorkspace({ theme });
      applyTheme(theme);
    };
    apply();
    const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: light)") : undefined;
    query?.addEventListener("change", apply);
    return () => query?.removeEventListener("change", apply);
  }, [themeSetting]);

  useEffect(() => {
    if (!loaded || !refreshLimits) return;
    const onFocus = () => refreshLimits();
    window.addEventListener("focus", onFocus);
    const timer = setInterval(() => {
      if (document.hasFocus()) refreshLimits();
    }, 300000);
    return () => {
      window.removeEventListener("focus", onFocus);
      clearInterval(timer);
    };
  }, [loaded, refreshLimits]);

  useEffect(() => {
    const root = document.documentElement.style;
    root.setProperty("--fs", `${fontSize}px`);
    root.setProperty("--mono-fs", `${monoSize}px`);
  }, [fontSize, monoSize]);

  useEffect(() => installKeyHandler(), []);
  useEffect(() => installTooltips(), []);
}

function Frame() {
  // Only the layout values the frame itself uses: another one changing (the terminal drawer's
  // flag or height) re-renders just the parts that read it, not the whole window.
  const ui = useWorkspace(
    useShallow((state) => ({ sidebar: state.ui.sidebar, zen: state.ui.zen, right: state.ui.right, sidebarWidth: state.ui.sidebarWidth, rightWidth: state.ui.rightWidth })),
  );
  const expanded = useWorkspace((state) => !!state.panelExpanded && state.ui.right && !state.ui.zen);
  const TerminalPanel = useSlots((state) => state.services.TerminalPanel);
  const windowWidth = useWindowWidth();
  const sidebarShown = ui.sidebar && !ui.zen;
  const rightShown = ui.right && !ui.zen;
  const sidebarWidth = rightShown && !expanded ? Math.min(ui.sidebarWidth, Math.max(205, windowWidth - 694)) : ui.sidebarWidth;
  const classes = ["app", ui.zen && "zen", !sidebarShown && "sidebar-hidden"].filter(Boolean).join(" ");
  return (
    <div className={classes}>
      {sidebarShown ? <Sidebar width={sidebarWidth} /> : null}
      <main className="centre" hidden={expanded}>
        <ThreadArea />
        {TerminalPanel ? <TerminalPanel /> : null}
      </main>
      {rightShown ? <RightPanel width={expanded ? undefined : rightPanelWidth(ui.rightWidth, windowWidth, sidebarShown ? sidebarWidth : undefined)} /> : null}
    </div>
  );
}

export function App() {
  const loaded = useWorkspace((state) => state.loaded);
  const error = useWorkspace((state) => state.workspaceError);
  useWindowLifecycle();
  useLoadedWork(loaded);
  // The code the frame does not draw follows it; the boot screen is no frame of the workspace.
  useEffect(() => {
    if (loaded || error !== undefined) firstFrameCommitted();
  }, [loaded, error]);
  return (
    <>
      {loaded ? <Frame /> : error !== undefined ? <RecoveryScreen error={error} /> : <BootScreen />}
      <Palette />
      <DialogHost />
      <ContextMenu />
      <Toasts />
    </>
  );
}
