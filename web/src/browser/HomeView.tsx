import { useEffect, useState, useSyncExternalStore } from "react";
import { Store, useStore } from "../app/store";
import { searchCatalogue, type CatalogueResult } from "./catalogue";
import { go } from "./history";
import { useLibrary } from "./library";
import { NoVessasFound, Pagination, PlaceholderCards, SearchBox, startSearch, type SearchParameters } from "./SearchControls";
import { VessaCard } from "./VessaCard";

const retryMs = 10_000;

export const homeSearchStore = new Store<SearchParameters>(startSearch);

function subscribeOnline(listener: () => void): () => void {
  window.addEventListener("online", listener);
  window.addEventListener("offline", listener);
  return () => {
    window.removeEventListener("online", listener);
    window.removeEventListener("offline", listener);
  };
}

export function useOnline(): boolean {
  return useSyncExternalStore(subscribeOnline, () => navigator.onLine);
}

/** The content server's catalogue, searched and paged; the offline view when it cannot be reached. */
export function HomeView() {
  const parameters = useStore(homeSearchStore);
  const online = useOnline();
  const { servers } = useLibrary();
  const [result, setResult] = useState<CatalogueResult | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!online || !servers) return;
    const abort = new AbortController();
    // While the catalogue is away the offline view stays up, and is asked again now and then.
    setResult((previous) => (previous?.kind === "unreachable" ? previous : null));
    searchCatalogue(servers.api, parameters.page, parameters.pageSize, parameters.search, abort.signal)
      .then(setResult)
      .catch(() => {}); // aborted: a newer search is on its way
    return () => abort.abort();
  }, [online, servers, parameters, attempt]);

  useEffect(() => {
    if (result?.kind !== "unreachable") return;
    const timer = setTimeout(() => setAttempt((count) => count + 1), retryMs);
    return () => clearTimeout(timer);
  }, [result]);

  if (!online || result?.kind === "unreachable") return <OfflineView />;

  return (
    <div className="browser-view">
      <SearchBox value={parameters.search} onChange={(search) => homeSearchStore.set({ ...parameters, page: 1, search })} />
      {result === null ? (
        <PlaceholderCards />
      ) : result.hits.length === 0 ? (
        <NoVessasFound />
      ) : (
        <>
          <div className="vessa-grid">
            {result.hits.map((hit, index) => (
              <VessaCard key={`${hit.vessa.vessaId ?? ""}:${index}`} vessa={hit.vessa} uploader={hit.uploader} />
            ))}
          </div>
          <Pagination parameters={parameters} count={result.count} onChange={(next) => homeSearchStore.set(next)} />
        </>
      )}
    </div>
  );
}

export function OfflineView() {
  return (
    <div className="empty-state" data-testid="offline">
      <h3>It Looks Like You're Offline...</h3>
      <p>You can still access Vessas you've downloaded on the User page.</p>
      <button type="button" className="primary" onClick={() => go({ kind: "user" })}>
        Go To User Page
      </button>
    </div>
  );
}
