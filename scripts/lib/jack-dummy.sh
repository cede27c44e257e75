# A JACK server of a test's own, on the dummy backend (no sound card), under a name no other
# server uses. Source this file, then:
#
#   jack_dummy_start NAME LOG   starts `jackd -n NAME -d dummy`, waits until clients can connect,
#                               and exports JACK_DEFAULT_SERVER=NAME for the clients started after
#   jack_dummy_stop             stops that server and waits until it is gone (call it from a trap)
#
# Clients never start a server of their own (JACK_NO_START_SERVER) and ask no desktop session for
# the sound card (JACK_NO_AUDIO_RESERVATION). jack_dummy_start returns non-zero, with jackd's log
# on stderr, when the server does not come up within JACK_DUMMY_TIMEOUT seconds (default 20).

jack_dummy_pid=""

jack_dummy_start()
{
    local name=$1 log=$2 timeout=${JACK_DUMMY_TIMEOUT:-20}
    export JACK_DEFAULT_SERVER=$name JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1

    if jack_wait -s "$name" -c 2>/dev/null | grep -q '^running'; then
        echo "jack-dummy: a JACK server named $name is already running" >&2
        return 1
    fi

    # Without real-time scheduling: CI machines and containers seldom grant it, and the dummy
    # backend keeps time with a timer anyway.
    jackd --no-realtime -n "$name" -d dummy -r 48000 -p 128 >"$log" 2>&1 &
    jack_dummy_pid=$!

    if ! timeout "$timeout" jack_wait -s "$name" -w >/dev/null 2>&1 || ! kill -0 "$jack_dummy_pid" 2>/dev/null; then
        echo "jack-dummy: the JACK server $name did not start within $timeout s; its log:" >&2
        cat "$log" >&2
        jack_dummy_stop
        return 1
    fi
}

jack_dummy_stop()
{
    [[ -n $jack_dummy_pid ]] || return 0
    local pid=$jack_dummy_pid
    jack_dummy_pid=""
    kill -TERM "$pid" 2>/dev/null || return 0

    # jackd ends within a second or two; one that does not is killed.
    local tenth
    for tenth in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
