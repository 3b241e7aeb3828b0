// Plugs the files tab into the shell: the right panel's "files" tab, the file list the palette,
// composer and context tab search, the unsaved-edits check of the close guard, the sidebar and
// the workspace dialog, closing a folder's clean editors, and the unsaved files other views
// mark. The tab's tree and editor load when the tab is first shown.

import "./files.css";
import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerRightTab } from "../shell/slots";
import { closeCleanFiles, EditorStore, hasUnsavedEdits, useEditor } from "./EditorStore";
import { getFileIndex, invalidateFileIndex } from "./treeStore";
import { useUnsavedPaths } from "./unsavedPaths";

const FilesTab = lazyView(() => import("./FilesPanel").then((module) => module.FilesTab));

export function provideFiles(): () => void {
  const releaseTab = registerRightTab({ tab: "files", label: "Files", body: FilesTab });
  const releaseServices = provideServices({
    projectFileList: (root: string) => getFileIndex(root),
    hasUnsavedEdits,
    closeCleanEditors: closeCleanFiles,
    useUnsavedPaths,
  });
  // Under WebDriver only (the end-to-end tests), the editor's store is reachable too.
  if (navigator.webdriver) {
    const page = window as unknown as { __brindlexEditor?: unknown; __brindlexFiles?: unknown };
    page.__brindlexEditor = { ...EditorStore, store: useEditor };
    page.__brindlexFiles = { getFileIndex, invalidateFileIndex };
  }
  return () => {
    releaseServices();
    releaseTab();
  };
}
