// The state and actions of the viewer views (Design, Gerbers, board 3D): which side of a routing
// comparison is shown, the load of the file into the viewer and its status, what the viewer
// reports (selection, sheet path, 3D model statistics while linked models arrive), the layer
// list, the session's focus located once the drawing is there, and the footer's search.

import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type FormEvent, type KeyboardEvent, type RefObject, type SetStateAction } from "react";
import { useDismiss } from "../../shell/frame/dismiss";
import { errorText } from "../../shell/native/ipc";
import { baseName } from "../../shell/paths";
import { routedComparison } from "../panel/builds";
import { isBoard } from "../panel/files";
import { useEeTools } from "../toolsStore";
import { keepChoices, type LayerChange, type LayerKind } from "../review/layers";
import type { KiCadViewer, RenderStats, SheetLevel, ViewerCamera, ViewerLayer } from "../viewer";
import { searchDesign, type DesignMode, type Selected } from "../review/designLoad";
import { useSession, useViewerTheme } from "./hooks";
import { NO_STATS, OPENING, isAbort, prepareDesign, settleLayers, statusLine, type Prepared, type Status, type StatusLine } from "./designSteps";

// The status poll while linked models arrive: five quick looks, then slower ones.
const POLLS = 30;
const pollDelay = (round: number) => (round < 5 ? 500 : 3400);

type Side = "before" | "after";
type Stats = RenderStats & { peak: number };
type FollowStats = (next: RenderStats, fresh?: boolean) => void;

export interface DesignModel {
  theme: ReturnType<typeof useViewerTheme>;
  status: Status;
  /** The prepared load of the file shown, once read. */
  current?: Prepared;
  comparison?: { side: Side; routing?: string; switchSide: (next: Side) => void };
  sheets: SheetLevel[];
  showSheetLevel: (level: number) => void;
  setViewer: (viewer: KiCadViewer | undefined) => void;
  layers: { kind: LayerKind; list: ViewerLayer[]; open: boolean; setOpen: (open: boolean) => void; box: RefObject<HTMLSpanElement | null>; change: (changes: LayerChange[]) => void } | undefined;
  /** The share of the linked 3D models done, while some are still to link. */
  linking?: { done: number; total: number };
  /** The footer's part-or-net search, in the Design view. */
  search?: { query: string; setQuery: (query: string) => void; submit: (event: FormEvent) => void; clear: () => void; onKey: (event: KeyboardEvent<HTMLInputElement>) => void };
  line: StatusLine;
  shownPath: string;
  name: string;
  selection: Selected | null;
}

export function useDesignView(root: string, file: string, mode: DesignMode): DesignModel {
  const session = useSession(root);
  const library = useEeTools((state) => state.tools?.modelLibrary ?? null);
  const theme = useViewerTheme();
  const comparison = mode === "design" ? routedComparison(session.files, file) : undefined;
  const [side, setSide] = useState<Side>("after");
  useEffect(() => setSide("after"), [file]);
  const shownPath = comparison && side === "before" ? comparison.before : file;

  const [prepared, setPrepared] = useState<Prepared | undefined>();
  // The state of the load of one key: while the next file's load has not begun, the last one's
  // "ready" is no longer this view's.
  const [statusOf, setStatusOf] = useState<{ key: string; status: Status }>({ key: "", status: OPENING });
  const [viewer, setViewer] = useState<KiCadViewer | undefined>();
  const [selection, setSelection] = useState<Selected | null>(null);
  const [stats, followStats] = useModelStats();
  const [query, setQuery] = useState("");
  const [result, setResult] = useState<string | undefined>();
  const [layers, setLayers] = useState<ViewerLayer[]>([]);
  const layerList = useLayerList();
  const [sheets, setSheets] = useState<SheetLevel[]>([]);
  // Set by the comparison buttons: the next load keeps the camera.
  const keepView = useRef<{ camera?: ViewerCamera } | undefined>(undefined);
  // Boards and fabrication sets have layers to show and hide, each kind its own.
  const layerKind: LayerKind | undefined = mode === "gerbers" ? "gerbers" : mode === "design" && isBoard(shownPath) ? "board" : undefined;

  const key = `${root}\u0000${shownPath}\u0000${mode}\u0000${session.rev}\u0000${library ?? ""}`;
  const status = statusOf.key === key ? statusOf.status : OPENING;
  const filesKey = useMemo(() => session.files.map((entry) => `${entry.path}\u0000${entry.size}`).join("\u0001"), [session.files]);

  // Read what the viewer needs.
  useEffect(() => {
    const stop = new AbortController();
    const setStatus = (next: Status) => setStatusOf({ key, status: next });
    setStatus(OPENING);
    setSelection(null);
    setResult(undefined);
    setLayers([]);
    setSheets([]);
    void (async () => {
      try {
        const next = await prepareDesign({ key, root, path: shownPath, mode, files: session.files, library, compared: !!comparison }, stop.signal);
        if (next) setPrepared(next);
      } catch (failure) {
        if (!stop.signal.aborted && !isAbort(failure)) setStatus({ state: "failed", text: errorText(failure) });
      }
    })();
    return () => stop.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- key holds root, shown path, mode, scan and library, filesKey the files (comparison follows from them)
  }, [key, filesKey]);

  // Show it.
  const current = prepared?.key === key ? prepared : undefined;
  useEffect(() => {
    if (!viewer || !current) return;
    const stop = new AbortController();
    const setStatus = (next: Status) => setStatusOf({ key: current.key, status: next });
    const kept = keepView.current;
    keepView.current = undefined;
    void (async () => {
      try {
        await viewer.loadFiles(current.files, { signal: stop.signal, file: current.file, view: current.view });
        if (stop.signal.aborted) return;
        if (layerKind) {
          settleLayers(viewer, current, root, layerKind, kept);
          setLayers(viewer.getLayers());
        }
        setSheets(viewer.getSheetPath());
        followStats(viewer.getRenderStats(), true);
        setStatus({ state: "ready" });
      } catch (failure) {
        if (!stop.signal.aborted && !isAbort(failure)) setStatus({ state: "failed", text: errorText(failure) });
      }
    })();
    return () => stop.abort();
  }, [viewer, current, root, layerKind, followStats]);

  useFollowViewer(viewer, setSelection, followStats, setSheets);
  useModelPoll(viewer, status.state, mode, current, followStats);
  useFocus(viewer, status.state, mode, session.focus, setQuery, setResult);

  // The model statistics are the shown file's only once it has loaded: until then the viewer
  // still holds the last one's scene.
  const shownStats = status.state === "ready" ? stats : NO_STATS;
  return {
    theme,
    status,
    current,
    comparison: comparison && {
      side,
      routing: current?.routing,
      switchSide: (next) => {
        if (next === side || !viewer) return;
        keepView.current = { camera: viewer.getCamera() };
        setSide(next);
      },
    },
    sheets,
    showSheetLevel: (level) => viewer?.showSheetLevel(level),
    setViewer,
    layers: layerKind && {
      kind: layerKind,
      list: layers,
      ...layerList,
      change: (changes) => {
        if (!viewer || !changes.length) return;
        keepChoices(root, layerKind, viewer.getLayers(), changes);
        viewer.setLayers(changes);
        setLayers(viewer.getLayers());
      },
    },
    linking: mode === "3d" && shownStats.pendingModelCount > 0 ? { done: shownStats.peak - shownStats.pendingModelCount, total: shownStats.peak } : undefined,
    search: mode === "design" ? designSearch(viewer, status, query, setQuery, setResult) : undefined,
    line: statusLine(mode, result, selection, shownStats),
    shownPath,
    name: baseName(shownPath),
    selection,
  };
}

/** The footer's search. Only the drawing of the file shown is searched: while another opens, or
 * after it failed, the viewer may still hold the one before. */
function designSearch(viewer: KiCadViewer | undefined, status: Status, query: string, setQuery: (query: string) => void, setResult: (result: string | undefined) => void): NonNullable<DesignModel["search"]> {
  const clear = () => {
    setQuery("");
    setResult(undefined);
    viewer?.clearSelection();
    viewer?.fit();
  };
  return {
    query,
    setQuery,
    submit: (event) => {
      event.preventDefault();
      if (viewer && status.state === "ready") setResult(searchDesign(viewer, query));
    },
    clear,
    // Escape with text clears the search and nothing else: while there is text the field is
    // marked as being edited, which keeps the window's Escape (collapsing the panel) for a
    // further press. An open layer list takes the key first.
    onKey: (event) => {
      if (event.key === "Escape" && query && !event.defaultPrevented) {
        event.preventDefault();
        event.stopPropagation();
        clear();
      }
    },
  };
}

/** The viewer's model statistics, with the most models this load had still to link. */
function useModelStats(): [Stats, FollowStats] {
  const [stats, setStats] = useState<Stats>(NO_STATS);
  const followStats = useCallback<FollowStats>((next, fresh = false) => setStats((previous) => ({ ...next, peak: Math.max(fresh ? 0 : previous.peak, next.pendingModelCount) })), []);
  return [stats, followStats];
}

/** The layer list is a popover: Escape or a press outside it closes it, and while it is open
 * Escape is its own (the panel stays expanded, a running thread keeps running). */
function useLayerList() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useDismiss(open, setOpen, box);
  return { open, setOpen, box };
}

/** Follows the viewer: selections and camera or model changes. */
function useFollowViewer(viewer: KiCadViewer | undefined, setSelection: (selection: Selected | null) => void, followStats: FollowStats, setSheets: Dispatch<SetStateAction<SheetLevel[]>>): void {
  useEffect(() => {
    if (!viewer) return;
    const onSelect = (event: Event) => setSelection(((event as CustomEvent).detail?.item as Selected | null) ?? null);
    const onChange = () => {
      followStats(viewer.getRenderStats());
      const path = viewer.getSheetPath();
      setSheets((previous) => (JSON.stringify(previous) === JSON.stringify(path) ? previous : path));
    };
    viewer.addEventListener("select", onSelect);
    viewer.addEventListener("viewchange", onChange);
    return () => {
      viewer.removeEventListener("select", onSelect);
      viewer.removeEventListener("viewchange", onChange);
    };
  }, [viewer, setSelection, followStats, setSheets]);
}

/** Linked models arrive after the board: look again a while. */
function useModelPoll(viewer: KiCadViewer | undefined, state: Status["state"], mode: DesignMode, current: Prepared | undefined, followStats: FollowStats): void {
  useEffect(() => {
    if (!viewer || state !== "ready" || mode !== "3d" || !current?.assetPaths.length) return;
    let round = 0;
    let timer: ReturnType<typeof setTimeout>;
    const look = () => {
      const now = viewer.getRenderStats();
      followStats(now);
      if (now.pendingModelCount === 0 || ++round >= POLLS) return;
      timer = setTimeout(look, pollDelay(round));
    };
    timer = setTimeout(look, pollDelay(0));
    return () => clearTimeout(timer);
  }, [viewer, state, mode, current, followStats]);
}

/** Locates the session's focus once the drawing is there. */
function useFocus(viewer: KiCadViewer | undefined, state: Status["state"], mode: DesignMode, focus: ReturnType<typeof useSession>["focus"], setQuery: (query: string) => void, setResult: (result: string | undefined) => void): void {
  useEffect(() => {
    if (!viewer || state !== "ready" || mode !== "design" || !focus) return;
    setQuery(focus.value);
    setResult(searchDesign(viewer, focus.value, focus.kind));
  }, [viewer, state, mode, focus, setQuery, setResult]);
}
