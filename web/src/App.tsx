import { useEffect, useMemo, useState } from "react";
import { NavigationContext, type Tab } from "./app/navigation";
import { BrowserTab } from "./browser/BrowserTab";
import { CaptureTab } from "./capture/CaptureTab";
import { ErrorBoundary } from "./components/Oops";
import { ResizeGrip } from "./components/ResizeGrip";
import { EditorTab } from "./editor/EditorTab";
import { PreferencesTab } from "./preferences/PreferencesTab";
import { openPageInBrowser } from "./protocol/native";
import { Sidebar } from "./sidebar/Sidebar";
import { startLibrary } from "./browser/library";
import { startNativeState } from "./state/nativeState";
import { Toasts } from "./toasts/Toasts";
import { useConnection } from "./useConnection";

export function App() {
  const { status, init } = useConnection();
  const [tab, setTab] = useState<Tab>("editor");
  const navigation = useMemo(() => ({ tab, showTab: setTab }), [tab]);
  useEffect(() => {
    startNativeState();
    startLibrary();
  }, []);
  const canOpenInBrowser = init?.functions.includes("open_page_in_browser_native") ?? false;

  return (
    <NavigationContext value={navigation}>
      <div className="app">
        <Sidebar
          footer={
            canOpenInBrowser && (
              <button
                type="button"
                className="link-button sidebar-footer"
                onClick={() => {
                  openPageInBrowser().catch((error: unknown) => console.error("Vessas:", error));
                }}
              >
                Open in web browser
              </button>
            )
          }
        />
        <main className="main">
          <ErrorBoundary key={tab}>
            {tab === "browser" && <BrowserTab />}
            {tab === "editor" && <EditorTab />}
            {tab === "capture" && <CaptureTab />}
            {tab === "preferences" && <PreferencesTab />}
          </ErrorBoundary>
        </main>
        {status !== "connected" && (
          <div className="connection" role="status">
            {status === "connecting" ? "Connecting to Vessas…" : "Disconnected from Vessas: reconnecting…"}
          </div>
        )}
        <Toasts />
        <ResizeGrip />
      </div>
    </NavigationContext>
  );
}
