// The root component. For now a placeholder page that proves the embedded interface loads.
export function App() {
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: 32 }}>
      <h1>Brindlex</h1>
      <p>The interface is loading from the embedded build.</p>
    </main>
  );
}
