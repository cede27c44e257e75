import { z } from "zod";

// The page's only way to the native side: one WebSocket below the page's own address, carrying
// native-function calls and their completions, events both ways, and the slider channels.

const InitMessage = z.object({
  type: z.literal("init"),
  functions: z.array(z.string()),
  data: z.record(z.string(), z.unknown()),
});
const CompleteMessage = z.object({
  type: z.literal("complete"),
  id: z.number().int(),
  result: z.unknown().optional(),
  error: z.string().optional(),
});
const EventMessage = z.object({ type: z.literal("event"), name: z.string(), payload: z.unknown() });
const ErrorMessage = z.object({ type: z.literal("error"), message: z.string() });
const NativeMessage = z.discriminatedUnion("type", [InitMessage, CompleteMessage, EventMessage, ErrorMessage]);

export type Init = z.infer<typeof InitMessage>;
export type ConnectionStatus = "connecting" | "connected" | "disconnected";

/** A native function answered with an error instead of a result. */
export class NativeCallError extends Error {
  constructor(
    readonly functionName: string,
    message: string,
  ) {
    super(message);
    this.name = "NativeCallError";
  }
}

type Pending = { name: string; resolve: (value: unknown) => void; reject: (error: Error) => void };

/** The WebSocket's address: "bridge" next to the page, so the token in the page's path goes along. */
export function bridgeAddress(pageAddress: string): string {
  const url = new URL("bridge", pageAddress);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  url.search = "";
  url.hash = "";
  return url.href;
}

export class Bridge {
  private socket: WebSocket | null = null;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly statusListeners = new Set<(status: ConnectionStatus, init: Init | null) => void>();
  private outbox: string[] = [];
  private nextId = 1;
  private retryDelay = 250;
  private status: ConnectionStatus = "connecting";
  private init: Init | null = null;

  constructor(private readonly address: string) {
    this.connect();
  }

  getStatus(): ConnectionStatus {
    return this.status;
  }

  getInit(): Init | null {
    return this.init;
  }

  /** Calls a native function; resolves with its result, rejects with its error or a lost connection. */
  call(name: string, ...args: unknown[]): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { name, resolve, reject });
      this.send({ type: "call", id, name, args });
    });
  }

  /** Sends an event to the native side, such as a slider's. */
  emit(name: string, payload: unknown): void {
    this.send({ type: "event", name, payload });
  }

  addEventListener(name: string, listener: (payload: unknown) => void): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(listener);
    return () => set.delete(listener);
  }

  /** Told now and on every change; `init` is the native side's greeting once connected. */
  onStatus(listener: (status: ConnectionStatus, init: Init | null) => void): () => void {
    this.statusListeners.add(listener);
    listener(this.status, this.init);
    return () => this.statusListeners.delete(listener);
  }

  private send(message: object): void {
    const text = JSON.stringify(message);
    if (this.socket?.readyState === WebSocket.OPEN && this.init) this.socket.send(text);
    else this.outbox.push(text);
  }

  private setStatus(status: ConnectionStatus): void {
    this.status = status;
    for (const listener of this.statusListeners) listener(status, this.init);
  }

  private connect(): void {
    const socket = new WebSocket(this.address);
    this.socket = socket;
    socket.onmessage = (event) => this.receive(event.data);
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.init = null;
      for (const [, call] of this.pending) call.reject(new Error(`${call.name}: the connection to Vessas closed`));
      this.pending.clear();
      this.outbox = [];
      this.setStatus("disconnected");
      // The editor may come back (a host reloading the plug-in, a restarted vessas-ui-server).
      setTimeout(() => this.connect(), this.retryDelay);
      this.retryDelay = Math.min(this.retryDelay * 2, 4000);
    };
  }

  private receive(data: unknown): void {
    let parsed: unknown;
    try {
      parsed = typeof data === "string" ? JSON.parse(data) : undefined;
    } catch {
      parsed = undefined;
    }
    const message = NativeMessage.safeParse(parsed);
    if (!message.success) {
      console.error("Vessas: a message from the native side has an unexpected shape", message.error.issues);
      return;
    }
    const m = message.data;
    switch (m.type) {
      case "init": {
        this.init = m;
        this.retryDelay = 250;
        const queued = this.outbox;
        this.outbox = [];
        for (const text of queued) this.socket?.send(text);
        this.setStatus("connected");
        break;
      }
      case "complete": {
        const call = this.pending.get(m.id);
        if (!call) return;
        this.pending.delete(m.id);
        if (m.error !== undefined) call.reject(new NativeCallError(call.name, m.error));
        else call.resolve(m.result ?? null);
        break;
      }
      case "event":
        for (const listener of this.listeners.get(m.name) ?? []) listener(m.payload);
        break;
      case "error":
        console.error("Vessas: the native side refused a message:", m.message);
        break;
    }
  }
}

let shared: Bridge | null = null;

/** The page's one bridge, connected on first use. */
export function getBridge(): Bridge {
  shared ??= new Bridge(bridgeAddress(document.baseURI));
  return shared;
}
