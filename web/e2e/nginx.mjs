// Starts Debian's nginx in front of a catalogue with deploy/nginx's configuration, in a throw-away
// prefix on a free loopback port, for a test or a benchmark.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir, userInfo } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const nginxPath = process.env.VESSAS_NGINX ?? "/usr/sbin/nginx";
const makeConfig = resolve(fileURLToPath(new URL("../../deploy/nginx/make-config", import.meta.url)));

const running = new Set();
// A test that fails, or is interrupted, leaves no nginx behind.
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});
for (const signal of ["SIGINT", "SIGTERM"])
  process.once(signal, () => {
    for (const child of running) child.kill("SIGKILL");
    process.exit(130);
  });

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

async function answers(origin) {
  try {
    await fetch(`${origin}/api/vessas?page=1&pageSize=1`, { signal: AbortSignal.timeout(1000) });
    return true;
  } catch {
    return false;
  }
}

/** One line of the configuration's access log. */
export function parseAccessLine(line) {
  const match = /"(\S+) (\S+) [^"]*" (\d+) (\d+) cache=(\S+) upstream_bytes=(\S+)/.exec(line);
  if (!match) return undefined;
  const upstream = match[6] === "-" ? 0 : match[6].split(/[,:] ?/).reduce((sum, part) => sum + (Number(part) || 0), 0);
  return { method: match[1], target: match[2], status: Number(match[3]), bytes: Number(match[4]), cache: match[5], upstreamBytes: upstream };
}

/** Starts nginx in front of the catalogue at `catalogueOrigin` ("http://127.0.0.1:PORT"). Resolves
    with its origin, a way to read its access log from a mark on, and `stop`, which ends it and
    removes the prefix. */
export async function startNginx(catalogueOrigin) {
  const catalogue = new URL(catalogueOrigin).host;
  let lastError = "";

  // The port is free when chosen, but another process may take it before nginx binds it: retry.
  for (let attempt = 0; attempt < 3; ++attempt) {
    const prefix = mkdtempSync(join(tmpdir(), "vessas-nginx-"));
    const port = await freePort();
    const asRoot = userInfo().uid === 0;
    const args = ["--listen", `127.0.0.1:${port}`, "--catalogue", catalogue];
    // Run as root, nginx hands its workers to `nobody`, who must reach the cache in the prefix.
    if (asRoot) {
      args.push("--user", "nobody nogroup");
      chmodSync(prefix, 0o755);
    }
    writeFileSync(join(prefix, "nginx.conf"), execFileSync(makeConfig, args));

    const child = spawn(
      nginxPath,
      ["-p", `${prefix}/`, "-c", join(prefix, "nginx.conf"), "-e", join(prefix, "error.log"), "-g", "daemon off;"],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
    running.add(child);
    let errors = "";
    child.stderr.on("data", (chunk) => (errors += chunk));
    const exited = new Promise((resolveExit) => child.once("exit", (code, signal) => resolveExit(code ?? signal)));

    const origin = `http://127.0.0.1:${port}`;
    const ready = (async () => {
      for (const deadline = Date.now() + 10000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 50))) {
        if (child.exitCode !== null || child.signalCode !== null) return false;
        if (await answers(origin)) return true;
      }
      return false;
    })();

    if (await ready) {
      const stop = async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
        const code = await exited;
        running.delete(child);
        rmSync(prefix, { recursive: true, force: true });
        return code;
      };
      const accessLog = join(prefix, "access.log");
      return {
        origin,
        prefix,
        stop,
        /** The access log's length now: `linesSince` reads what was written after it. */
        mark: () => statSync(accessLog).size,
        linesSince: (mark) =>
          readFileSync(accessLog)
            .subarray(mark)
            .toString("utf8")
            .split("\n")
            .filter(Boolean)
            .map(parseAccessLine),
        errorLog: () => readFileSync(join(prefix, "error.log"), "utf8"),
      };
    }

    lastError = `${errors}${(() => {
      try {
        return readFileSync(join(prefix, "error.log"), "utf8");
      } catch {
        return "";
      }
    })()}`;
    child.kill("SIGKILL");
    await exited;
    running.delete(child);
    rmSync(prefix, { recursive: true, force: true });
  }
  throw new Error(`nginx did not start: ${lastError}`);
}
