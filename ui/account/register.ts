// Plugs the account into the shell: its client, started once the workspace has loaded, the
// sidebar's account button, and the usage view's activity (loaded the first time it shows).

import { lazyView } from "../shell/frame/lazyView";
import { provideServices } from "../shell/slots";
import { AccountButton } from "./AccountButton";
import { startAccount } from "./client";

const ActivityView = lazyView(() => import("./ActivityView").then((module) => module.ActivityView));

export function provideAccount(): () => void {
  return provideServices({ startAccount, AccountButton, ActivityView });
}
