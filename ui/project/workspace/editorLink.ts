// The editor's store as the workspace parts need it: unsaved files under a project, and closing
// the clean ones of a project that was grouped into a workspace.

import { closeCleanFiles, hasUnsavedEdits } from "../../files/EditorStore";

export const hasUnsavedEditsUnder = (folder: string) => hasUnsavedEdits(folder);
export const closeEditorsUnder = (folder: string) => closeCleanFiles(folder);
