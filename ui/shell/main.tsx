import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function App() {
  return <main className="app-boot">Vexlorin</main>;
}

const root = document.getElementById('root');
if (root) {
  document.documentElement.dataset.booted = 'true';
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
