// Plugs the project parts into the shell: the "workspace" dialog, the context tab, the empty
// thread's start chips, the project overview and the header's "Dev servers" button. The dialog,
// the tab and the overview load when first shown.

import "./project.css";
import "./overview.css";
import { createElement } from "react";
import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerDialog, registerHeaderButton, registerRightTab } from "../shell/slots";
import { DevServersButton } from "./DevServersButton";
import { WorkspaceStart } from "./WorkspaceStart";

const WorkspaceDialog = lazyView(() => import("./WorkspaceDialog").then((module) => module.WorkspaceDialog));
const WorkspaceContext = lazyView(() => import("./WorkspaceContext").then((module) => module.WorkspaceContext));
const ProjectOverview = lazyView(() => import("./ProjectOverview").then((module) => module.ProjectOverview));

export function provideProjectParts(): () => void {
  const releaseDialog = registerDialog("workspace", WorkspaceDialog);
  const releaseTab = registerRightTab({ tab: "context", label: "Context", body: WorkspaceContext });
  const releaseStart = provideServices({ WorkspaceStart, ProjectOverview });
  const releaseDevServers = registerHeaderButton({ id: "dev-servers", order: 30, render: () => createElement(DevServersButton) });
  return () => {
    releaseDevServers();
    releaseStart();
    releaseTab();
    releaseDialog();
  };
}
