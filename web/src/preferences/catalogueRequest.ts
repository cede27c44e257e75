import { Store } from "../app/store";

/** Set when another view sends the user to the Catalogue section of Preferences, which then brings
    itself into view and focuses its address field, and clears it. */
export const catalogueSectionRequested = new Store<boolean>(false);

export function askForCatalogueSection(): void {
  catalogueSectionRequested.set(true);
}
