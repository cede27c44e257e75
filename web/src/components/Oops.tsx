import { Component, type ReactNode } from "react";

/** What a view shows when drawing it failed, with a way to try again. */
export function Oops({ error, retry }: { error: Error; retry: () => void }) {
  return (
    <div className="oops" role="alert">
      <h4>Oops!</h4>
      <p>Sorry, an unexpected error has occurred.</p>
      <p className="oops-message">
        <i>{error.message}</i>
      </p>
      <button type="button" onClick={retry}>
        Try again
      </button>
    </div>
  );
}

/** Keeps a failing view from taking the whole page down. */
export class ErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  override state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown): { error: Error } {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown): void {
    console.error("Vessas: a view failed to draw:", error);
  }

  override render(): ReactNode {
    if (this.state.error) return <Oops error={this.state.error} retry={() => this.setState({ error: null })} />;
    return this.props.children;
  }
}
