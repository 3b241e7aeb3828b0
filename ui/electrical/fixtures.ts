// `ee_tools` answers for the electrical tests: everything found and ready, then changed per case.

import type { EeTools } from "./tools";

export function eeToolsAnswer(patch: Partial<EeTools> = {}, paths: Partial<EeTools["paths"]> = {}): EeTools {
  return {
    paths: { kicad: "/usr/bin/kicad-cli", router: "/data/electrical/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py", freerouting: "/data/electrical/Freerouting-2.6.0/freerouting-cli", ...paths },
    version: "10.0.8",
    buildCLI: null,
    routerVersion: "0.24.18",
    freeroutingVersion: "2.6.0",
    modelLibrary: "/usr/share/kicad/3dmodels",
    python: true,
    pythonPath: "/data/electrical/KiCadRoutingTools-0.24.18/env/bin/python3.15",
    homebrew: false,
    systemPython: true,
    java: true,
    installable: ["router", "freerouting"],
    electricalFolder: "/data/electrical",
    ...patch,
  };
}
