// Plugs the workspace parts into the shell: the "workspace" dialog and the context tab.

import "./project.css";
import { registerDialog, registerRightTab } from "../shell/slots";
import { WorkspaceContext } from "./WorkspaceContext";
import { WorkspaceDialog } from "./WorkspaceDialog";

export function provideProjectParts(): () => void {
  const releaseDialog = registerDialog("workspace", WorkspaceDialog);
  const releaseTab = registerRightTab({ tab: "context", label: "Context", body: WorkspaceContext });
  return () => {
    releaseTab();
    releaseDialog();
  };
}
