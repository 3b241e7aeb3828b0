// What the agent engine takes from the electrical area for its prompts and its composer: the
// skills, the prompt that starts one, and the context block. The electrical area registers it
// as a chunk the engine loads with itself (register.ts).

import type { ElectricalAgentParts } from "../../shell/serviceTypes";
import { electricalContext } from "./context";
import { ELECTRICAL_SKILLS, skillPrompt } from "./skills";

export const electricalAgentParts: ElectricalAgentParts = { skills: ELECTRICAL_SKILLS, skillPrompt, context: electricalContext };
