// The design viewer: boards and schematics (KiCad 6 to 10), Gerber and Excellon sets, and a
// board in 3D, drawn inside a container element. See index.ts for the operations and events.

import { readSexpr, type SList } from "../index/sexpr";
import { kicadDisplay } from "../review/kicadText";
import { readBoard, type Board } from "./board";
import { drawBoard, type DrawnLayer, type DrawnNet, type DrawnPart } from "./boardDraw";
import { boxValid, emptyBox, grow, type Box } from "./geometry";
import type { LayerGroup } from "./layerGroups";
import { drawManufacturing } from "./manufacturingDraw";
import { instancePath, readSchematic, type Sheet } from "./schematic";
import { drawSheet } from "./schematicDraw";
import { el } from "./svg";
import { palette, type Palette, type ViewerTheme } from "./theme";
import type { AssetAnswer, Board3D, Camera3D, RenderStats } from "./stage3d";

export type { AssetAnswer, Camera3D, LayerGroup, RenderStats };
export type ViewerOptions = {
  theme: ViewerTheme;
  /** Accepted for the callers that pass it; this viewer shows no inspector of its own. */
  inspectOnSelect?: boolean;
  /** Model files the viewer may ask for: project paths and "@kicad/<library>/<file>". */
  assetPaths?: string[];
  loadAsset?: (path: string) => Promise<AssetAnswer> | AssetAnswer;
};
export type ViewerFile = { path: string; bytes: ArrayBuffer | Uint8Array };
export type LoadOptions = { signal?: AbortSignal; file?: string; view?: "manufacturing" | "3d" };
export type SelectedItem = { reference?: string; pinNumber?: string; netName?: string; kind: string };
export type ViewerLayer = { name: string; label: string; visible: boolean; group: LayerGroup; colour: string };
/** One level of the sheet hierarchy shown: the root sheet first, then each sheet entered. */
export type SheetLevel = { name: string; file: string };
export type Camera2D = { kind: "2d"; x: number; y: number; width: number; height: number };
export type ViewerCamera = Camera2D | Camera3D;

type Drawn = { root: SVGGElement; layers: DrawnLayer[]; parts: DrawnPart[]; nets: Map<string, DrawnNet>; box: Box };
/** One level of the way down to a sheet instance: the sheet file's index, the name of the box
 * entered, the instance's path, and the camera the level had when it was left. */
type Level = { index: number; name: string; path: string; camera?: Camera2D };
// Sheet instances listed for search: a bound for hierarchies that nest very deep or wide.
const MAX_INSTANCES = 1024;
type Mode = "board" | "schematic" | "manufacturing" | "3d";

const STYLE = `
.ee-has-sel [data-kind]:not(.ee-sel) { opacity: 0.22; }
.ee-locate { fill: none; stroke-dasharray: 0.6 0.4; vector-effect: non-scaling-stroke; stroke-width: 1.5px; }
text { font-family: "DejaVu Sans", "Noto Sans", sans-serif; user-select: none; }
`;

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The load was stopped.", "AbortError");
}

function decode(bytes: ArrayBuffer | Uint8Array): string {
  return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
}

const unite = (box: Box, other: Box) => {
  grow(box, [other.minX, other.minY]);
  grow(box, [other.maxX, other.maxY]);
};

const extension = (path: string) => /\.([^./]+)$/.exec(path)?.[1].toLowerCase() ?? "";

/** Net names as people type them: as written or as KiCad shows them, in any case, with or
 * without the sheet path's leading "/", or only the last part of a hierarchical name. The
 * parts are split at the sheet path's own "/" before KiCad's escapes are read, so a name whose
 * last part holds an escaped slash ("/pci/P_C{slash}BE3#") is found by that part as shown
 * ("P_C/BE3#"). */
export function findNet<T>(nets: Map<string, T>, name: string): [string, T] | undefined {
  const exact = nets.get(name);
  if (exact) return [name, exact];
  const plain = (s: string) => kicadDisplay(s).replace(/^\//, "").toLowerCase();
  const wanted = plain(name);
  for (const [key, value] of nets) if (key.toLowerCase() === name.toLowerCase()) return [key, value];
  for (const [key, value] of nets) if (plain(key) === wanted) return [key, value];
  for (const [key, value] of nets) if (plain(key.split("/").pop() ?? "") === wanted) return [key, value];
  return undefined;
}

export class KiCadViewer extends EventTarget {
  private readonly host: HTMLDivElement;
  private readonly doc: Document;
  private readonly palette: Palette;
  private mode: Mode | undefined;
  private svg: SVGSVGElement | undefined;
  private drawn: Drawn | undefined;
  private overlay: SVGGElement | undefined;
  private camera: Camera2D = { kind: "2d", x: 0, y: 0, width: 100, height: 100 };
  /** Each loaded sheet file read once, without an instance, and its parsed text. */
  private sheets: Sheet[] = [];
  private sheetRoots: SList[] = [];
  /** Sheet files read as one instance each ("index path"). */
  private readonly instanceSheets = new Map<string, Sheet>();
  private instanceList: Level[][] | undefined;
  private sheetIndex = 0;
  /** The way down to the sheet shown, from the top of its hierarchy. */
  private trail: Level[] = [];
  private board: Board | undefined;
  private scene: Board3D | undefined;
  private selection: Element[] = [];
  private serial = 0;
  private disposed = false;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    container: HTMLElement,
    private readonly options: ViewerOptions,
  ) {
    super();
    this.doc = container.ownerDocument;
    this.palette = palette(options.theme);
    this.host = this.doc.createElement("div");
    this.host.className = "ee-viewer";
    Object.assign(this.host.style, { position: "relative", width: "100%", height: "100%", overflow: "hidden", background: this.palette.background });
    container.appendChild(this.host);
  }

  /** Reads and shows `files`: the one named `file` (else the first) as a board or schematic,
   * the whole set as fabrication layers for "manufacturing", the board in 3D for "3d".
   * Rejects with the reason a person can act on; an aborted signal rejects with its reason. */
  async loadFiles(files: ViewerFile[], options: LoadOptions = {}): Promise<void> {
    if (this.disposed) throw new Error("This viewer was closed.");
    const serial = ++this.serial;
    const { signal } = options;
    const check = () => {
      if (signal?.aborted) throw abortError(signal);
      if (serial !== this.serial || this.disposed) throw new DOMException("A newer load replaced this one.", "AbortError");
    };
    check();
    // Let the caller's "Opening …" paint before the work starts.
    await new Promise((resolve) => setTimeout(resolve, 0));
    check();
    this.clear();
    if (!files.length) throw new Error("There is no file to show.");

    if (options.view === "manufacturing") {
      const texts = files.map((f) => ({ path: f.path, text: new TextDecoder().decode(f.bytes) }));
      const drawn = drawManufacturing(this.doc, texts, options.file, this.palette);
      check();
      this.show("manufacturing", drawn);
      return;
    }

    const main = files.find((f) => f.path === options.file) ?? files[0];
    const kind = extension(main.path);
    if (kind === "kicad_pcb") {
      const root = readSexpr(decode(main.bytes));
      if (!root.ok) throw new Error(root.error);
      if (root.value[0] !== "kicad_pcb") throw new Error("This file is not a KiCad board.");
      const board = readBoard(root.value);
      check();
      this.board = board;
      if (options.view === "3d") {
        const { createBoard3D } = await import("./board3d");
        check();
        this.mode = "3d";
        this.scene = await createBoard3D(this.host, board, {
          theme: this.options.theme,
          assetPaths: this.options.assetPaths ?? [],
          loadAsset: this.options.loadAsset,
          boardPath: main.path,
          signal,
          onChange: () => this.changed(),
        });
        if (serial !== this.serial || this.disposed) {
          this.scene.dispose();
          this.scene = undefined;
          check();
        }
        this.changed();
        return;
      }
      this.show("board", drawBoard(this.doc, board, this.palette));
      return;
    }
    if (kind === "kicad_sch") {
      const sheets: Sheet[] = [];
      const roots: SList[] = [];
      // The chosen sheet first, then the others it may open.
      for (const file of [main, ...files.filter((f) => f !== main && extension(f.path) === "kicad_sch")]) {
        let text: string;
        try {
          text = decode(file.bytes);
        } catch (error) {
          if (file === main) throw error;
          continue;
        }
        const root = readSexpr(text);
        if (!root.ok || root.value[0] !== "kicad_sch") {
          if (file === main) throw new Error(root.ok ? "This file is not a KiCad schematic." : root.error);
          continue;
        }
        sheets.push(readSchematic(root.value, file.path));
        roots.push(root.value);
        check();
      }
      this.sheets = sheets;
      this.sheetRoots = roots;
      this.trail = this.trailTo(0);
      this.showLevel(this.trail[this.trail.length - 1]);
      return;
    }
    throw new Error("Choose a KiCad board or schematic, or Gerber and drill files.");
  }

  getRenderStats(): RenderStats {
    return this.scene?.stats() ?? { loadedModelCount: 0, componentCount: 0, pendingModelCount: 0 };
  }

  getLayerState(): { visible: string[] } {
    return { visible: this.getLayers().filter((l) => l.visible).map((l) => l.name) };
  }

  getLayers(): ViewerLayer[] {
    return (this.drawn?.layers ?? []).map((l) => ({ name: l.name, label: l.label, visible: l.visible, group: l.group, colour: l.colour }));
  }

  /** Shows the layers named (by name or label) and hides the others; `{name, visible}` entries
   * set one layer and leave the rest. */
  setLayers(list: (string | { name: string; visible?: boolean })[]): void {
    if (!this.drawn) return;
    const names = list.filter((x): x is string => typeof x === "string");
    const explicit = new Map(list.filter((x): x is { name: string; visible?: boolean } => typeof x !== "string").map((x) => [x.name, x.visible !== false]));
    for (const layer of this.drawn.layers) {
      let visible = layer.visible;
      if (names.length) visible = names.includes(layer.name) || names.includes(layer.label);
      const set = explicit.get(layer.name) ?? explicit.get(layer.label);
      if (set !== undefined) visible = set;
      layer.visible = visible;
      if (visible) layer.node.removeAttribute("display");
      else layer.node.setAttribute("display", "none");
    }
    this.changed();
  }

  getCamera(): ViewerCamera | undefined {
    if (this.scene) return this.scene.getCamera();
    return this.drawn ? { ...this.camera } : undefined;
  }

  setCamera(camera: ViewerCamera): void {
    if (camera.kind === "3d") this.scene?.setCamera(camera);
    else if (this.drawn && [camera.x, camera.y, camera.width, camera.height].every(Number.isFinite) && camera.width > 0 && camera.height > 0) {
      this.camera = { kind: "2d", x: camera.x, y: camera.y, width: camera.width, height: camera.height };
      this.applyCamera();
    }
  }

  /** Parts by reference: footprints of a board, symbols of every instance of every loaded
   * sheet (a sheet used twice, with each copy's references), components named in the
   * fabrication files. */
  getParts(): { id: string; reference: string }[] {
    if (this.mode === "schematic") {
      const seen = new Set<string>();
      const out: { id: string; reference: string }[] = [];
      this.instances().forEach((trail, i) => {
        const level = trail[trail.length - 1];
        for (const symbol of this.sheetAt(level).symbols) {
          if (!symbol.ref || symbol.ref.startsWith("#")) continue;
          const id = `${i}:ref:${symbol.ref}`;
          if (seen.has(id)) continue;
          seen.add(id);
          out.push({ id, reference: symbol.ref });
        }
      });
      return out;
    }
    if (this.mode === "3d") return (this.board?.footprints ?? []).map((f) => ({ id: f.id, reference: f.ref }));
    return (this.drawn?.parts ?? []).map((p) => ({ id: p.id, reference: p.reference }));
  }

  selectPart(id: string, options: { locate?: boolean } = {}): boolean {
    if (this.mode === "3d") return false;
    let partId = id;
    if (this.mode === "schematic") {
      const m = /^(\d+):(ref:.*)$/.exec(id);
      const trail = m ? this.instances()[Number(m[1])] : undefined;
      if (!m || !trail) return false;
      this.jumpTo(trail);
      partId = m[2];
    }
    const part = this.drawn?.parts.find((p) => p.id === partId);
    if (!part || !part.elements.length) return false;
    this.highlight(part.elements.flatMap((e) => [e, ...e.querySelectorAll("[data-kind]")]));
    if (options.locate) this.locate(part.box);
    this.emitSelect({ reference: part.reference, kind: "part" });
    return true;
  }

  selectNet(name: string, options: { locate?: boolean } = {}): boolean {
    if (this.mode === "3d" || !this.drawn) return false;
    let found = findNet(this.drawn.nets, name);
    if (!found && this.mode === "schematic") {
      const other = this.instances().find((trail) => {
        const level = trail[trail.length - 1];
        return level.index !== this.sheetIndex && findNet(this.sheetAt(level).nets, name);
      });
      if (other) {
        this.jumpTo(other);
        found = findNet(this.drawn!.nets, name);
      }
    }
    if (!found) return false;
    const [netName, net] = found;
    this.highlight(net.elements);
    if (options.locate && boxValid(net.box)) this.locate(net.box);
    this.emitSelect({ netName, kind: "net" });
    return true;
  }

  clearSelection(): void {
    this.highlight([]);
    this.overlay?.replaceChildren();
    this.emitSelect(undefined);
  }

  /** The sheets from the root down to the one shown (a schematic's; empty for anything else).
   * The root's name is empty; each other level has the name of the sheet box that leads to it. */
  getSheetPath(): SheetLevel[] {
    if (this.mode !== "schematic") return [];
    return this.trail.map((level) => ({ name: level.name, file: this.sheets[level.index]?.file ?? "" }));
  }

  /** Goes back up to a level of `getSheetPath()` (0 is the root), where the camera is as it
   * was when that sheet was left. */
  showSheetLevel(level: number): boolean {
    if (this.mode !== "schematic" || !Number.isInteger(level) || level < 0 || level >= this.trail.length - 1) return false;
    const target = this.trail[level];
    this.trail = this.trail.slice(0, level + 1);
    this.showLevel(target);
    if (target.camera) {
      this.camera = { ...target.camera };
      this.applyCamera();
    }
    this.emitSelect(undefined);
    this.changed();
    return true;
  }

  /** Fits everything drawn on the visible layers (the whole sheet of a schematic). */
  fit(): void {
    if (this.scene) {
      this.scene.fit();
      return;
    }
    if (!this.drawn) return;
    const box = emptyBox();
    for (const layer of this.drawn.layers) if (layer.visible && boxValid(layer.box)) unite(box, layer.box);
    if (!boxValid(box)) unite(box, this.drawn.box);
    if (!boxValid(box)) return;
    const margin = Math.max(box.maxX - box.minX, box.maxY - box.minY) * 0.04 + 0.5;
    this.camera = { kind: "2d", x: box.minX - margin, y: box.minY - margin, width: box.maxX - box.minX + 2 * margin, height: box.maxY - box.minY + 2 * margin };
    this.applyCamera();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.serial++;
    this.clear();
    this.host.remove();
  }

  /** The current 2D drawing as a standalone SVG document text (for tests and exports). */
  toSvgText(): string | undefined {
    if (!this.svg) return undefined;
    return new XMLSerializer().serializeToString(this.svg);
  }

  // ---- inside ---------------------------------------------------------------------------------

  private clear() {
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.scene?.dispose();
    this.scene = undefined;
    this.svg?.remove();
    this.svg = undefined;
    this.drawn = undefined;
    this.overlay = undefined;
    this.selection = [];
    this.mode = undefined;
    this.board = undefined;
    this.trail = [];
    this.instanceSheets.clear();
    this.instanceList = undefined;
  }

  /** The sheet that holds a box for sheet `index`: its index, and the box's name and UUID. */
  private parentOf(index: number): { index: number; name: string; uuid: string } | undefined {
    for (let at = 0; at < this.sheets.length; at++) {
      if (at === index) continue;
      const box = this.sheets[at].sheets.find((entry) => this.sheetFileIndex(at, entry.file) === index);
      if (box) return { index: at, name: box.name, uuid: box.uuid };
    }
    return undefined;
  }

  /** The loaded sheet that a box on sheet `from` names by its file. */
  private sheetFileIndex(from: number, file: string): number {
    const here = this.sheets[from]?.file ?? "";
    const folder = here.includes("/") ? here.slice(0, here.lastIndexOf("/") + 1) : "";
    return this.sheets.findIndex((s) => s.file === folder + file || s.file === file || s.file.endsWith("/" + file));
  }

  /** The top of a hierarchy: its instance path is the file's own UUID. */
  private topLevel(index: number): Level {
    const uuid = this.sheets[index]?.uuid;
    return { index, name: "", path: uuid ? `/${uuid}` : "/" };
  }

  /** The way down from the top of the hierarchy to sheet `index`, through the first parent of
   * each sheet (a sheet file used twice is reached by its first use). */
  private trailTo(index: number): Level[] {
    const up: { index: number; name: string; uuid: string }[] = [{ index, name: "", uuid: "" }];
    const seen = new Set([index]);
    for (let parent = this.parentOf(index); parent && !seen.has(parent.index); parent = this.parentOf(parent.index)) {
      up[0].name = parent.name;
      up[0].uuid = parent.uuid;
      up.unshift({ index: parent.index, name: "", uuid: "" });
      seen.add(parent.index);
    }
    const trail = [this.topLevel(up[0].index)];
    for (const step of up.slice(1)) trail.push({ index: step.index, name: step.name, path: instancePath(trail[trail.length - 1].path, step.uuid) });
    return trail;
  }

  /** Every instance of the loaded sheets, each as its way down from its top: the hierarchy of
   * the chosen sheet first, then any sheet outside it. */
  private instances(): Level[][] {
    if (this.instanceList) return this.instanceList;
    const list: Level[][] = [];
    const reached = new Set<number>();
    const walk = (trail: Level[]) => {
      if (list.length >= MAX_INSTANCES) return;
      list.push(trail);
      const here = trail[trail.length - 1];
      reached.add(here.index);
      for (const box of this.sheets[here.index]?.sheets ?? []) {
        const index = this.sheetFileIndex(here.index, box.file);
        // A sheet that holds itself, directly or further down, is not entered again.
        if (index < 0 || trail.some((level) => level.index === index)) continue;
        walk([...trail, { index, name: box.name, path: instancePath(here.path, box.uuid) }]);
      }
    };
    for (let index = 0; index < this.sheets.length; index++) if (!reached.has(index)) walk([this.topLevel(this.trailTo(index)[0].index)]);
    this.instanceList = list;
    return list;
  }

  /** A sheet file as one of its instances shows it. */
  private sheetAt(level: Level): Sheet {
    const key = `${level.index} ${level.path}`;
    let sheet = this.instanceSheets.get(key);
    if (!sheet) {
      const plain = this.sheets[level.index];
      sheet = readSchematic(this.sheetRoots[level.index] ?? [], plain?.file ?? "", level.path);
      this.instanceSheets.set(key, sheet);
    }
    return sheet;
  }

  /** Shows an instance reached by a search: its own way down replaces the one entered. */
  private jumpTo(trail: Level[]) {
    const shown = this.trail[this.trail.length - 1];
    const target = trail[trail.length - 1];
    if (shown && shown.index === target.index && shown.path === target.path) return;
    this.trail = trail.map((level) => ({ ...level, camera: undefined }));
    this.showLevel(target);
  }

  /** Goes into the sheet of a box on the sheet shown. */
  private enterSheet(index: number, name: string, uuid: string) {
    const current = this.trail[this.trail.length - 1];
    if (current) current.camera = { ...this.camera };
    const level = { index, name, path: instancePath(current?.path ?? "/", uuid) };
    this.trail.push(level);
    this.showLevel(level);
    this.emitSelect(undefined);
    this.changed();
  }

  private showLevel(level: Level | undefined) {
    if (!level || !this.sheets[level.index]) return;
    this.sheetIndex = level.index;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.svg?.remove();
    this.svg = undefined;
    this.selection = [];
    this.show("schematic", drawSheet(this.doc, this.sheetAt(level), this.palette));
  }

  private show(mode: Mode, drawn: Drawn) {
    this.mode = mode;
    this.drawn = drawn;
    const svg = el(this.doc, "svg", { width: "100%", height: "100%", preserveAspectRatio: "xMidYMid meet" });
    Object.assign(svg.style, { display: "block", touchAction: "none", cursor: "default" });
    const style = el(this.doc, "style");
    style.textContent = STYLE;
    svg.appendChild(style);
    svg.appendChild(el(this.doc, "rect", { x: -1e6, y: -1e6, width: 2e6, height: 2e6, fill: this.palette.background, "data-background": "" }));
    svg.appendChild(drawn.root);
    this.overlay = el(this.doc, "g", { stroke: this.palette.highlight });
    svg.appendChild(this.overlay);
    this.svg = svg;
    this.host.appendChild(svg);
    this.attachPointer(svg);
    this.fit();
  }

  private applyCamera() {
    if (!this.svg) return;
    const c = this.camera;
    this.svg.setAttribute("viewBox", `${c.x} ${c.y} ${c.width} ${c.height}`);
    this.changed();
  }

  private changed() {
    this.dispatchEvent(new CustomEvent("viewchange", { detail: { camera: this.getCamera() } }));
  }

  private emitSelect(item: SelectedItem | undefined) {
    this.dispatchEvent(new CustomEvent("select", { detail: { item: item ?? null } }));
  }

  private highlight(elements: Element[]) {
    for (const e of this.selection) e.classList.remove("ee-sel");
    this.selection = elements;
    for (const e of elements) e.classList.add("ee-sel");
    if (elements.length) this.svg?.classList.add("ee-has-sel");
    else this.svg?.classList.remove("ee-has-sel");
  }

  private locate(box: Box) {
    if (!boxValid(box) || !this.overlay) return;
    const w = Math.max(box.maxX - box.minX, 1);
    const h = Math.max(box.maxY - box.minY, 1);
    const cx = (box.minX + box.maxX) / 2;
    const cy = (box.minY + box.maxY) / 2;
    const span = Math.max(w, h) * 3 + 4;
    this.camera = { kind: "2d", x: cx - span / 2, y: cy - span / 2, width: span, height: span };
    this.overlay.replaceChildren(el(this.doc, "rect", { class: "ee-locate", x: box.minX - 0.5, y: box.minY - 0.5, width: w + 1, height: h + 1 }));
    this.applyCamera();
  }

  /** Screen point to drawing point, through the viewBox as preserveAspectRatio lays it out. */
  private toDrawing(svg: SVGSVGElement, clientX: number, clientY: number): [number, number] {
    const rect = svg.getBoundingClientRect();
    const c = this.camera;
    const scale = Math.min(rect.width / c.width, rect.height / c.height) || 1;
    const ox = (rect.width - c.width * scale) / 2;
    const oy = (rect.height - c.height * scale) / 2;
    return [c.x + (clientX - rect.left - ox) / scale, c.y + (clientY - rect.top - oy) / scale];
  }

  private attachPointer(svg: SVGSVGElement) {
    let drag: { id: number; x: number; y: number; moved: boolean; camera: Camera2D; target: EventTarget | null } | undefined;
    const wheel = (event: WheelEvent) => {
      event.preventDefault();
      const [px, py] = this.toDrawing(svg, event.clientX, event.clientY);
      const factor = Math.exp(Math.max(-1, Math.min(1, event.deltaY / 300)));
      const c = this.camera;
      const width = Math.min(Math.max(c.width * factor, 0.05), 1e5);
      const k = width / c.width;
      this.camera = { kind: "2d", x: px - (px - c.x) * k, y: py - (py - c.y) * k, width, height: c.height * k };
      this.applyCamera();
    };
    const down = (event: PointerEvent) => {
      if (event.button !== 0 && event.button !== 1) return;
      // The press's own target: once the pointer is captured, the release is aimed at the svg.
      drag = { id: event.pointerId, x: event.clientX, y: event.clientY, moved: false, camera: { ...this.camera }, target: event.target };
      svg.setPointerCapture?.(event.pointerId);
    };
    const move = (event: PointerEvent) => {
      if (!drag || event.pointerId !== drag.id) return;
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      if (!drag.moved && Math.hypot(dx, dy) < 4) return;
      drag.moved = true;
      const rect = svg.getBoundingClientRect();
      const scale = Math.min(rect.width / drag.camera.width, rect.height / drag.camera.height) || 1;
      this.camera = { ...drag.camera, x: drag.camera.x - dx / scale, y: drag.camera.y - dy / scale };
      this.applyCamera();
    };
    const up = (event: PointerEvent) => {
      if (!drag || event.pointerId !== drag.id) return;
      const { moved, target } = drag;
      drag = undefined;
      if (!moved) this.pick(this.itemAt(svg, event.clientX, event.clientY) ?? target);
    };
    const open = (event: MouseEvent) => {
      const box = (event.target as Element | null)?.closest?.("[data-sheet]");
      const file = box?.getAttribute("data-sheet");
      if (!box || !file || this.mode !== "schematic") return;
      const index = this.sheetFileIndex(this.sheetIndex, file);
      if (index >= 0) this.enterSheet(index, box.getAttribute("data-sheet-name") ?? "", box.getAttribute("data-sheet-uuid") ?? "");
    };
    svg.addEventListener("wheel", wheel, { passive: false });
    svg.addEventListener("pointerdown", down);
    svg.addEventListener("pointermove", move);
    svg.addEventListener("pointerup", up);
    svg.addEventListener("dblclick", open);
    this.cleanups.push(() => {
      svg.removeEventListener("wheel", wheel);
      svg.removeEventListener("pointerdown", down);
      svg.removeEventListener("pointermove", move);
      svg.removeEventListener("pointerup", up);
      svg.removeEventListener("dblclick", open);
    });
  }

  /** What a click at this point means: of everything drawn there, a pad before a via, a track,
   * a pin, a part's own drawing, a zone and text, whatever lies on top. */
  private itemAt(svg: SVGSVGElement, x: number, y: number): Element | undefined {
    const stack = this.doc.elementsFromPoint?.(x, y);
    if (!stack?.length) return undefined;
    const rank = ["pad", "pin", "via", "track", "wire", "label", "symbol", "sheet", "graphic", "hole", "zone", "region", "text", "bus"];
    let best: Element | undefined;
    let bestRank = Infinity;
    for (const element of stack) {
      if (!svg.contains(element)) continue;
      const item = element.closest("[data-kind]");
      if (!item) continue;
      const r = rank.indexOf(item.getAttribute("data-kind") ?? "");
      const at = r < 0 ? rank.length : r;
      if (at < bestRank) {
        best = item;
        bestRank = at;
      }
    }
    return best;
  }

  /** A click: the item under the pointer with its part, pin and net, and what it belongs to
   * lit up; empty space clears the selection. */
  private pick(target: EventTarget | null) {
    const node = (target as Element | null)?.closest?.("[data-kind]");
    if (!node || !this.drawn) {
      this.clearSelection();
      return;
    }
    const kind = node.getAttribute("data-kind") ?? "item";
    const item: SelectedItem = { kind };
    const ref = node.getAttribute("data-ref");
    const pad = node.getAttribute("data-pad");
    const net = node.getAttribute("data-net");
    if (ref) item.reference = ref;
    if (pad) item.pinNumber = pad;
    if (net) item.netName = net;
    const drawnNet = net ? this.drawn.nets.get(net) : undefined;
    if (drawnNet && kind !== "symbol" && kind !== "text" && kind !== "graphic") this.highlight(drawnNet.elements);
    else if (ref) {
      const part = this.drawn.parts.find((p) => p.reference === ref && p.elements.some((e) => e === node || e.contains(node)));
      this.highlight(part ? part.elements.flatMap((e) => [e, ...e.querySelectorAll("[data-kind]")]) : [node]);
    } else this.highlight([node]);
    this.overlay?.replaceChildren();
    this.emitSelect(item);
  }
}
