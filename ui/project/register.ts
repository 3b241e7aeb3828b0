// Plugs the workspace parts into the shell: the "workspace" dialog, the context tab, the empty
// thread's start chips, and the Superbuild dialog, header buttons and offer under a finished
// turn. The dialogs and the tab load when first shown.

import "./project.css";
import { createElement } from "react";
import { lazyView } from "../shell/frame/lazyView";
import { provideServices, registerDialog, registerHeaderButton, registerRightTab } from "../shell/slots";
import { SuperbuildButton, SuperbuildOffer } from "./SuperbuildParts";
import { WorkspaceStart } from "./WorkspaceStart";

const WorkspaceDialog = lazyView(() => import("./WorkspaceDialog").then((module) => module.WorkspaceDialog));
const WorkspaceContext = lazyView(() => import("./WorkspaceContext").then((module) => module.WorkspaceContext));
const SuperbuildDialog = lazyView(() => import("./SuperbuildDialog").then((module) => module.SuperbuildDialog));

export function provideProjectParts(): () => void {
  const releaseDialog = registerDialog("workspace", WorkspaceDialog);
  const releaseTab = registerRightTab({ tab: "context", label: "Context", body: WorkspaceContext });
  const releaseStart = provideServices({ WorkspaceStart, DoneTurnOffer: SuperbuildOffer });
  const releaseSuperbuild = registerDialog("superbuild", SuperbuildDialog);
  const releaseButton = registerHeaderButton({ id: "superbuild", order: 20, render: () => createElement(SuperbuildButton) });
  return () => {
    releaseButton();
    releaseSuperbuild();
    releaseStart();
    releaseTab();
    releaseDialog();
  };
}
