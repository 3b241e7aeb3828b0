// The editor's store as the workspace parts need it, through the files area's services: unsaved
// files under a project, and closing the clean ones of a project that was grouped into a
// workspace.

import { service } from "../../shell/slots";

export const hasUnsavedEditsUnder = (folder: string) => service("hasUnsavedEdits")?.(folder) ?? false;
export const closeEditorsUnder = (folder: string) => service("closeCleanEditors")?.(folder);
