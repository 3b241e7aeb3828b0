// Plugs the workspace parts into the shell: the "workspace" dialog, the context tab and the
// empty thread's start chips.

import "./project.css";
import { provideServices, registerDialog, registerRightTab } from "../shell/slots";
import { WorkspaceContext } from "./WorkspaceContext";
import { WorkspaceDialog } from "./WorkspaceDialog";
import { WorkspaceStart } from "./WorkspaceStart";

export function provideProjectParts(): () => void {
  const releaseDialog = registerDialog("workspace", WorkspaceDialog);
  const releaseTab = registerRightTab({ tab: "context", label: "Context", body: WorkspaceContext });
  const releaseStart = provideServices({ WorkspaceStart });
  return () => {
    releaseStart();
    releaseTab();
    releaseDialog();
  };
}
