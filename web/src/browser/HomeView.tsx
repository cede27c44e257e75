import { useEffect, useState, useSyncExternalStore } from "react";
import { Store, useStore } from "../app/store";
import { useNavigation } from "../app/navigation";
import { askForCatalogueSection } from "../preferences/catalogueRequest";
import { failureText, searchCatalogue, type CatalogueResult } from "./catalogue";
import { go } from "./history";
import { currentOrigin, useLibrary } from "./library";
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

/** The catalogue's vessas, searched and paged. When it cannot be read the view says which of these
    holds: no catalogue is set, the machine is offline (the browser says so and the request failed:
    a studio catalogue on a LAN without a default route still answers), or the catalogue did not
    answer as one; it is asked again every 10 s and at once on "Try Again". */
export function HomeView() {
  const parameters = useStore(homeSearchStore);
  const online = useOnline();
  const { servers } = useLibrary();
  const [result, setResult] = useState<CatalogueResult | null>(null);
  const [attempt, setAttempt] = useState(0);
  const api = servers?.api ?? "";

  useEffect(() => {
    if (!api) return;
    const abort = new AbortController();
    // While the catalogue is away its view stays up, and it is asked again now and then.
    setResult((previous) => (previous?.kind === "unreachable" ? previous : null));
    searchCatalogue(api, parameters.page, parameters.pageSize, parameters.search, abort.signal)
      .then(setResult)
      .catch(() => {}); // aborted: a newer search is on its way
    return () => abort.abort();
  }, [api, parameters, attempt, online]);

  useEffect(() => {
    if (result?.kind !== "unreachable") return;
    const timer = setTimeout(() => setAttempt((count) => count + 1), retryMs);
    return () => clearTimeout(timer);
  }, [result]);

  if (servers === null) return <PlaceholderCards />;
  if (!api) return <NoCatalogueView />;
  if (result?.kind === "unreachable")
    return online ? (
      <UnreachableView address={currentOrigin(servers) || api} reason={failureText(result)} onRetry={() => setAttempt((count) => count + 1)} />
    ) : (
      <OfflineView />
    );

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

function NoCatalogueView() {
  const { showTab } = useNavigation();
  return (
    <div className="empty-state" data-testid="no-catalogue">
      <h3>No Catalogue Set</h3>
      <p>Vessas has no catalogue to browse yet. Give the address of one, such as your studio's, in Preferences.</p>
      <p>The vessas you've downloaded are still on the User page.</p>
      <button
        type="button"
        className="primary"
        onClick={() => {
          askForCatalogueSection();
          showTab("preferences");
        }}
      >
        Set a Catalogue
      </button>
    </div>
  );
}

function UnreachableView({ address, reason, onRetry }: { address: string; reason: string; onRetry: () => void }) {
  return (
    <div className="empty-state" data-testid="unreachable">
      <h3>Can't Reach the Catalogue</h3>
      <p>
        <span className="catalogue-address">{address}</span>: {reason}
      </p>
      <p>It is asked again every 10 seconds. The vessas you've downloaded are on the User page.</p>
      <div className="empty-state-actions">
        <button type="button" className="primary" onClick={onRetry}>
          Try Again
        </button>
        <button type="button" onClick={() => go({ kind: "user" })}>
          Go To User Page
        </button>
      </div>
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
