import type { ReactNode } from "react";
import { useNavigation, type Tab } from "../app/navigation";
import { Logo } from "../components/Logo";
import { Spinner } from "../components/Spinner";
import { useNativeState } from "../state/nativeState";
import { Meters } from "./Meters";

const tabs: { tab: Tab; label: string }[] = [
  { tab: "browser", label: "Browse" },
  { tab: "editor", label: "Edit" },
  { tab: "capture", label: "Capture" },
  { tab: "preferences", label: "Preferences" },
];

export function Sidebar({ footer }: { footer?: ReactNode }) {
  const { tab, showTab } = useNavigation();
  const engines = useNativeState("engineLoading");
  const current = useNativeState("currentIr");

  return (
    <aside className="sidebar">
      <div className="brand">
        <Logo />
        <span className="brand-name">Vessas</span>
      </div>
      <nav className="tabs" aria-label="Views">
        {tabs.map((entry) => (
          <button
            key={entry.tab}
            type="button"
            className={entry.tab === tab ? "tab-button active" : "tab-button"}
            aria-current={entry.tab === tab ? "page" : undefined}
            onClick={() => showTab(entry.tab)}
          >
            {entry.label}
          </button>
        ))}
      </nav>
      <div className="engine-flags" aria-live="polite">
        {engines.irEngineLoading && (
          <span className="engine-flag">
            <Spinner />
            {" Impulse"}
          </span>
        )}
        {engines.convolutionEngineLoading && (
          <span className="engine-flag">
            <Spinner />
            Convolver
          </span>
        )}
      </div>
      {current && (
        <div className="current-titles" aria-label="Current impulse response">
          <span className="current-ir-title" data-testid="sidebar-ir-title">
            {current.ir.title ?? ""}
          </span>
          <span className="current-vessa-title" data-testid="sidebar-vessa-title">
            {current.vessa.title}
          </span>
        </div>
      )}
      <Meters />
      {footer}
    </aside>
  );
}
