// The sidebar's own dialogs, registered with the dialog host; the icon picker's code (and the
// full icon set with it) loads only when it is first opened.

import { lazy } from "react";
import { registerDialog } from "../slots";
import { FolderModelDialog } from "./FolderModelDialog";

const IconPicker = lazy(() => import("./IconPicker"));

export function registerSidebarDialogs(): () => void {
  const releases = [registerDialog("folderModel", FolderModelDialog), registerDialog("projectIcon", IconPicker)];
  return () => releases.forEach((release) => release());
}
