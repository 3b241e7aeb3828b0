// Plugs the workspace parts into the shell: the "workspace" dialog, the context tab and the
// empty thread's start chips. The dialog and the tab load when first shown.

import "./project.css";
import { lazy } from "react";
import { provideServices, registerDialog, registerRightTab } from "../shell/slots";
import { WorkspaceStart } from "./WorkspaceStart";

const WorkspaceDialog = lazy(() => import("./WorkspaceDialog").then((module) => ({ default: module.WorkspaceDialog })));
const WorkspaceContext = lazy(() => import("./WorkspaceContext").then((module) => ({ default: module.WorkspaceContext })));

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
