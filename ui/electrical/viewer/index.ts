// The design viewer module, loaded on first use (through ui/electrical/lazyViews.ts).
//
//   new KiCadViewer(container, {theme: "light" | "dark", inspectOnSelect, assetPaths, loadAsset})
//     assetPaths: model files it may ask for (project paths, "@kicad/<library>/<file>");
//     loadAsset(path) → {base64} or nothing.
//   loadFiles([{path, bytes}], {signal, file, view}) → Promise<void>
//     `file` names the board or schematic to show (other schematics become its sheets);
//     view "manufacturing" overlays Gerber and Excellon files, "3d" shows the board in 3D.
//     Rejects with the text to show.
//   getRenderStats() → {loadedModelCount, componentCount, pendingModelCount}   (3D; zeros in 2D)
//   getLayers() → [{name, label, visible, group, colour}] · getLayerState() → {visible: names}
//     group: copper, silkscreen, mask, paste, fabrication, edge, drill or other
//   setLayers(names | [{name, visible}])
//   getSheetPath() → [{name, file}]   the schematic's sheets from the root (name "") down
//   showSheetLevel(level) → boolean   back up to that level of the path
//   getCamera() → {kind: "2d", x, y, width, height} | {kind: "3d", position, target}
//   setCamera(camera) · fit() (everything on the visible layers, the sheet shown) · dispose()
//   getParts() → [{id, reference}] · selectPart(id, {locate}) → boolean
//   selectNet(name, {locate}) → boolean · clearSelection()
//   events: "viewchange" (detail.camera), "select" (detail.item {reference, pinNumber,
//     netName, kind} or null when cleared)
//   toSvgText() → the 2D drawing as SVG text
//
//   readZip(bytes, {signal}) → Promise<[{path, bytes}]>   (folders left out)
//
// Every design text is drawn with textContent; nothing from a file becomes markup.

export { KiCadViewer } from "./KiCadViewer";
export type { AssetAnswer, Camera2D, Camera3D, LayerGroup, LoadOptions, RenderStats, SelectedItem, SheetLevel, ViewerCamera, ViewerFile, ViewerLayer, ViewerOptions } from "./KiCadViewer";
export { readZip, type ZipMember } from "./zip";
