import { useEffect, useState } from "react";
import { getBridge, type ConnectionStatus, type Init } from "./protocol/bridge";

/** The bridge's status and greeting, re-rendered on every change. */
export function useConnection(): { status: ConnectionStatus; init: Init | null } {
  const [state, setState] = useState(() => ({ status: getBridge().getStatus(), init: getBridge().getInit() }));
  useEffect(() => getBridge().onStatus((status, init) => setState({ status, init })), []);
  return state;
}
