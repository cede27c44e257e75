import "./browser.css";
import { useStore } from "../app/store";
import { CreateVessa } from "./CreateVessa";
import { current, go, goBack, goForward, historyStore, type Entry } from "./history";
import { HomeView } from "./HomeView";
import { UserView } from "./UserView";
import { VessaPage } from "./VessaPage";

function titleOf(entry: Entry): string {
  switch (entry.kind) {
    case "home":
      return "Browse";
    case "createVessa":
      return "Create Vessa";
    case "user":
      return "User";
    case "vessa":
      return entry.vessa.title;
  }
}

/** The Browser tab: vessas on the content server and in the user's library, with a history. */
export function BrowserTab() {
  const history = useStore(historyStore);
  const entry = current(history);

  return (
    <section className="tab-view browser-tab" aria-label="Browse">
      <header className="tab-title browser-bar">
        <button type="button" className="icon-button" aria-label="Back" disabled={history.index === 0} onClick={goBack}>
          ‹
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Forward"
          disabled={history.index >= history.entries.length - 1}
          onClick={goForward}
        >
          ›
        </button>
        <h2>{titleOf(entry)}</h2>
        {entry.kind === "home" && (
          <button type="button" onClick={() => go({ kind: "user" })}>
            User
          </button>
        )}
        {entry.kind === "user" && (
          <button type="button" onClick={() => go({ kind: "createVessa" })}>
            Create Vessa
          </button>
        )}
      </header>
      {entry.kind === "home" && <HomeView />}
      {entry.kind === "user" && <UserView />}
      {entry.kind === "createVessa" && <CreateVessa key={history.index} />}
      {entry.kind === "vessa" && <VessaPage key={history.index} vessa={entry.vessa} uploader={entry.uploader} />}
    </section>
  );
}
