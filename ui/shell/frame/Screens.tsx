// The screens before the frame: the empty boot screen while the workspace loads, and the
// recovery screen when it could not be read (the file stays as it is until it can be).

import { loadWorkspace } from "../workspace/persist";
import { DragRegion } from "./DragRegion";

export function BootScreen() {
  return <div className="boot-screen" aria-busy="true" />;
}

export function RecoveryScreen({ error }: { error: string }) {
  return (
    <DragRegion className="recovery-screen">
      <div className="recovery-box">
        <h1>Couldn’t open the workspace</h1>
        <p>Your saved projects and threads are unchanged.</p>
        <pre className="recovery-error">
          <code>{error}</code>
        </pre>
        <button type="button" className="button primary" onClick={() => void loadWorkspace()}>
          Try again
        </button>
      </div>
    </DragRegion>
  );
}
