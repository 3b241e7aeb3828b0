// Plugs the project parts into the shell: the "workspace" dialog, the context tab, the empty
// thread's start chips, the project overview, the header's "Dev servers" button, and the
// Superbuild dialog, header buttons and offer under a finished turn. The dialogs and the tab
// load when first shown; the overview is drawn by the window's first frame of a project without
// an open thread, and comes with the first script.

import "./workspace/project.css";
import "./overview/overview.css";
import { createElement } from "react";
import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerDialog, registerHeaderButton, registerRightTab } from "../shell/slots";
import { DevServersButton } from "./overview/DevServersButton";
import { ProjectOverview } from "./overview/ProjectOverview";
import { SuperbuildButton, SuperbuildOffer } from "./superbuild/SuperbuildParts";
import { WorkspaceStart } from "./workspace/WorkspaceStart";

const WorkspaceDialog = lazyView(() => import("./workspace/WorkspaceDialog").then((module) => module.WorkspaceDialog));
const WorkspaceContext = lazyView(() => import("./workspace/WorkspaceContext").then((module) => module.WorkspaceContext));
const SuperbuildDialog = lazyView(() => import("./superbuild/SuperbuildDialog").then((module) => module.SuperbuildDialog));

export function provideProjectParts(): () => void {
  const releaseDialog = registerDialog("workspace", WorkspaceDialog);
  const releaseTab = registerRightTab({ tab: "context", label: "Context", body: WorkspaceContext });
  const releaseStart = provideServices({ WorkspaceStart, ProjectOverview, DoneTurnOffer: SuperbuildOffer });
  const releaseSuperbuild = registerDialog("superbuild", SuperbuildDialog);
  const releaseButton = registerHeaderButton({ id: "superbuild", order: 20, render: () => createElement(SuperbuildButton) });
  const releaseDevServers = registerHeaderButton({ id: "dev-servers", order: 30, render: () => createElement(DevServersButton) });
  return () => {
    releaseDevServers();
    releaseButton();
    releaseSuperbuild();
    releaseStart();
    releaseTab();
    releaseDialog();
  };
}
