export function App() {
  return (
    <main>
      <h1>Berthlark</h1>
    </main>
  );
}
