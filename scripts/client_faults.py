"""Clients that drop a large download halfway, for the smoke test of a bundle (Linux or under
Wine): the server must keep running and serve the whole file to the next client.

smoke_test.py calls check_dropped_downloads with the running server's folder."""

import http.client
import os
import socket
import struct
import time

HOST, PORT = "127.0.0.1", 5050
FILE_NAME = "client-faults-drop.swf"
PATH = "/static.tarnholm.local/static/tarnholm/" + FILE_NAME
SIZE = 20 * 1024 * 1024


def _movie():
    # Not one repeated byte: a server that sent the wrong part of the file would be seen.
    block = bytes(range(256)) * 16
    return (block * (SIZE // len(block) + 1))[:SIZE]


def _read_head(sock):
    """Reads until the end of the answer's head; the status code, or None when none came."""
    received = b""
    while b"\r\n\r\n" not in received:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        received += chunk
    return int(received.split(b" ", 2)[1])


def _drop(how):
    """Asks for the file, reads its head and some of its body, then drops the connection."""
    sock = socket.create_connection((HOST, PORT), timeout=30)
    try:
        sock.sendall(f"GET {PATH} HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n\r\n".encode())
        if how == "half-closed, then closed":
            sock.shutdown(socket.SHUT_WR)
        status = _read_head(sock)
        if how == "reset":
            # SO_LINGER with a zero time: close sends a reset instead of a FIN.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        return status
    finally:
        sock.close()


def _whole_download():
    connection = http.client.HTTPConnection(HOST, PORT, timeout=60)
    try:
        connection.request("GET", PATH)
        answer = connection.getresponse()
        return answer.status, answer.read()
    finally:
        connection.close()


def check_dropped_downloads(folder, check, process):
    """Drops a 20 MB download in three ways, ten times each; `check(condition, what)` reports and
    `process` is the running server's Popen."""
    movie = _movie()
    path = os.path.join(folder, "assets", FILE_NAME)
    with open(path, "wb") as f:
        f.write(movie)
    try:
        for how in ("half-closed, then closed", "closed", "reset"):
            statuses = {_drop(how) for _ in range(10)}
            check(statuses == {200}, f"a large download dropped ({how}) ten times got its head each time")
        time.sleep(0.5)
        check(process.poll() is None, "the server still runs after the dropped downloads")
        status, body = _whole_download()
        check(status == 200 and body == movie, "the next client gets the whole file")
    finally:
        os.remove(path)
