import { createContext, useContext } from "react";

export type Tab = "browser" | "editor" | "capture" | "preferences";

export type Navigation = { tab: Tab; showTab: (tab: Tab) => void };

export const NavigationContext = createContext<Navigation>({ tab: "editor", showTab: () => {} });

/** The active tab and a way to change it, for views that send the user elsewhere. */
export function useNavigation(): Navigation {
  return useContext(NavigationContext);
}
