// Plugs the workspace parts into the shell: the "workspace" dialog, the context tab and the
// empty thread's start chips. The dialog and the tab load when first shown.

import "./project.css";
import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerDialog, registerRightTab } from "../shell/slots";
import { WorkspaceStart } from "./WorkspaceStart";

const WorkspaceDialog = lazyView(() => import("./WorkspaceDialog").then((module) => module.WorkspaceDialog));
const WorkspaceContext = lazyView(() => import("./WorkspaceContext").then((module) => module.WorkspaceContext));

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
