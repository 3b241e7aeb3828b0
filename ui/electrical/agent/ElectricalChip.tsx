// The composer's EE chip: shown while EE mode is on for the thread's folder, with the design's
// file name and the shared pin map's size; it opens the electrical panel.

import { CircuitBoard } from "lucide-react";
import { baseName } from "../../shell/paths";
import { useWorkspace } from "../../shell/workspace/store";
import { openElectrical } from "../panel/runtime";
import { activePinMap, usePanel } from "../panel/store";

export const CHIP_TITLE = "EE mode is on. Review the design and pins shared with this thread.";

/** "1 pin", "12 pins". */
export const pinCountText = (count: number) => `${count} ${count === 1 ? "pin" : "pins"}`;

export function ElectricalChip({ threadId }: { threadId: string }) {
  const thread = useWorkspace((state) => state.threads.find((entry) => entry.id === threadId));
  const project = useWorkspace((state) => (thread ? state.projects.find((entry) => entry.id === thread.projectId) : undefined));
  const worktree = thread?.worktree?.path;
  // A worktree's profile lives in its panel session, a project's on the project.
  const sessionProfile = usePanel((state) => (worktree ? state.sessions[worktree]?.profile : undefined));
  const profile = worktree ? sessionProfile : project?.electrical;
  if (!profile?.enabled) return null;
  const map = activePinMap(profile);
  return (
    <button type="button" className="button quiet chip ee-chip" title={CHIP_TITLE} onClick={() => openElectrical()}>
      <CircuitBoard size={12} aria-hidden />
      <span className="ee-chip-design">{profile.source ? baseName(profile.source) : "Electrical engineering"}</span>
      {map ? <span className="ee-chip-pins">{pinCountText(map.pins.length)}</span> : null}
    </button>
  );
}
