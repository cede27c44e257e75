import { useEffect, useState } from "react";
import { Store, useStore } from "../app/store";
import { getUserVessas } from "../protocol/native";
import type { VessaMetadata } from "../protocol/records";
import { useLibrary } from "./library";
import { mergeLocalVessas, searchLocally } from "./rules";
import { NoVessasFound, Pagination, PlaceholderCards, SearchBox, startSearch } from "./SearchControls";
import { VessaCard } from "./VessaCard";

export const userSearchStore = new Store(startSearch);

/** The user's own vessas and the downloaded web vessas, searched and paged here in the page. */
export function UserView() {
  const parameters = useStore(userSearchStore);
  const { cached } = useLibrary();
  const [userVessas, setUserVessas] = useState<VessaMetadata[] | null>(null);

  useEffect(() => {
    let live = true;
    getUserVessas()
      .then((vessas) => live && setUserVessas(vessas))
      .catch((error: unknown) => {
        console.error("Vessas: reading the user vessas failed:", error);
        if (live) setUserVessas([]);
      });
    return () => {
      live = false;
    };
  }, []);

  const { hits, count } = searchLocally(mergeLocalVessas(userVessas ?? [], cached), parameters.search, parameters.page, parameters.pageSize);

  return (
    <div className="browser-view">
      <SearchBox value={parameters.search} onChange={(search) => userSearchStore.set({ ...parameters, page: 1, search })} />
      {userVessas === null ? (
        <PlaceholderCards />
      ) : hits.length === 0 ? (
        <NoVessasFound />
      ) : (
        <>
          <div className="vessa-grid">
            {hits.map((vessa) => (
              <VessaCard key={`${vessa.vessaType}:${vessa.vessaId ?? vessa.pathAttribute ?? vessa.title}`} vessa={vessa} uploader={null} />
            ))}
          </div>
          <Pagination parameters={parameters} count={count} onChange={(next) => userSearchStore.set(next)} />
        </>
      )}
    </div>
  );
}
