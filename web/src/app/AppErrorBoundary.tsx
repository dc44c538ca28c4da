// The last line of defence: a render failure anywhere below shows what went wrong instead of
// leaving a blank window.
import { Component, type ReactNode } from 'react';

interface State {
  error: Error | null;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(thrown: unknown): State {
    return { error: thrown instanceof Error ? thrown : new Error(String(thrown)) };
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert">
        <h1>⚠️ App Error</h1>
        <pre
          style={{
            fontFamily: 'monospace',
            fontSize: 12,
            color: '#ff6b6b',
            background: '#0a0f1d',
            minHeight: '100vh',
            margin: 0,
            padding: 16,
            whiteSpace: 'pre-wrap',
          }}
        >
          {`${error.message}\n${error.stack ?? ''}`}
        </pre>
      </div>
    );
  }
}
