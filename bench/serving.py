"""What the benchmarks share about a server under test: whether a port is taken, and waiting for
the first answer."""
import http.client
import time


def port_taken(port):
    try:
        http.client.HTTPConnection("127.0.0.1", port, timeout=1).connect()
        return True
    except OSError:
        return False


def wait_for_answer(port, proc, path="/crossdomain.xml", timeout=60, poll=0.0005):
    """Returns once `proc` answers a GET of `path` on `port`; exits the benchmark if the process
    dies or nothing answers within `timeout` seconds."""
    deadline = time.perf_counter() + timeout
    while time.perf_counter() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"process on port {port} exited with {proc.returncode}")
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
            conn.request("GET", path)
            conn.getresponse().read()
            conn.close()
            return
        except OSError:
            time.sleep(poll)
    raise SystemExit(f"nothing answered on port {port}")
