import { EngineLoadingFlags } from "./components/EngineLoadingFlags";
import { ParameterControl } from "./components/ParameterControl";
import { openPageInBrowser } from "./protocol/native";
import { sliderNames } from "./protocol/sliders";
import { useConnection } from "./useConnection";

export function App() {
  const { status, init } = useConnection();
  const names = init ? sliderNames(init.data) : [];
  const canOpenInBrowser = init?.functions.includes("open_page_in_browser_native") ?? false;

  return (
    <main className="page">
      <header className="header">
        <h1>Vessas</h1>
        <span className={`status status-${status}`} role="status">
          {status === "connected" ? "Connected" : status === "connecting" ? "Connecting…" : "Disconnected"}
        </span>
        {canOpenInBrowser && (
          <button
            type="button"
            onClick={() => {
              openPageInBrowser().catch((error: unknown) => console.error("Vessas:", error));
            }}
          >
            Open in web browser
          </button>
        )}
      </header>
      {init && (
        <>
          <EngineLoadingFlags />
          <section className="parameters" aria-label="Parameters">
            {names.map((name) => (
              <ParameterControl key={name} name={name} />
            ))}
          </section>
        </>
      )}
    </main>
  );
}
