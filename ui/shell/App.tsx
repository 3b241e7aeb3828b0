// The root component. The window frame comes later; for now it loads the workspace and shows
// a placeholder page that proves the embedded interface loads.
import { useWorkspaceBoot } from "./boot";

export function App() {
  useWorkspaceBoot();
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: 32 }}>
      <h1>Brindlex</h1>
      <p>The interface is loading from the embedded build.</p>
    </main>
  );
}
