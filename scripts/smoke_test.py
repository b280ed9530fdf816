#!/usr/bin/env python3
"""Smoke test of a release bundle: starts its server the way a player does (working folder = the
unpacked folder, no arguments) and checks the road through a game over HTTP, the files on disk, a
restart and a second instance.

    smoke_test.py BUNDLE_DIR [--wine WINE_LOADER]

BUNDLE_DIR is an unpacked bundle (tarnholm-server or tarnholm-server.exe beside its folders). It is
copied to a temporary folder with a non-ASCII name first. The server takes port 5050: run this in a
private network namespace (scripts/smoke-test does).
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import client_faults
from pe_resources import RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION, PeError, resources, version_info

BASE = "http://127.0.0.1:5050"
API = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/"
HASH_FIELD = "0" * 64
# A save whose id and file name are not ASCII, written with CR LF line ends.
ACCENTED_ID = "Caf\u00e9-\u0421\u0435\u043b\u043e"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"  ok: {what}", flush=True)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


OPENER = urllib.request.build_opener(NoRedirect)


def request(path, data=None, headers=None):
    """(status, headers, body bytes) of one request; errors are answers too."""
    body = urllib.parse.urlencode(data).encode() if data is not None else None
    req = urllib.request.Request(BASE + path, data=body, headers=headers or {})
    try:
        with OPENER.open(req, timeout=30) as res:
            return res.status, res.headers, res.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def api_values(userid, **extra):
    values = {"USERID": userid, "user_key": "k", "language": "en", "client_id": "c"}
    values.update(extra)
    return values


def batch(commands):
    envelope = {"ts": 1, "first_number": 1, "accessToken": "t", "tries": 0, "publishActions": 0,
                "commands": commands}
    return HASH_FIELD + ";" + json.dumps(envelope)


def port_open():
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", 5050)) == 0


class Server:
    def __init__(self, command, folder, name, env=None):
        self.folder = folder
        self.out_path = os.path.join(folder, f"..{os.sep}{name}.out")
        self.err_path = os.path.join(folder, f"..{os.sep}{name}.err")
        self.process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, env=env,
                                        stdout=open(self.out_path, "wb"),
                                        stderr=open(self.err_path, "wb"))

    def out(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def err(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_serving(self, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"the server ended with {self.process.returncode}:\n{self.out()}\n{self.err()}")
            if " * Running on " in self.out() and port_open():
                return
            time.sleep(0.2)
        raise Failure(f"the server did not start in {seconds} s:\n{self.out()}\n{self.err()}")

    def exit_status(self, seconds=120):
        """The status the process ended with, or None when it was still running (then stopped)."""
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.stop()
            return None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        deadline = time.monotonic() + 30
        while port_open() and time.monotonic() < deadline:
            time.sleep(0.2)


def write_accented_save(saves, template_path):
    with open(template_path, "rb") as f:
        record = json.load(f)
    record["version"] = "0.04a"
    record["playerInfo"]["pid"] = ACCENTED_ID
    text = json.dumps(record, indent=4).replace("\n", "\r\n")
    with open(os.path.join(saves, ACCENTED_ID + ".save.json"), "wb") as f:
        f.write(text.encode("ascii"))


def write_save_named(saves, template_path, file_id, pid, bom=False):
    with open(template_path, "rb") as f:
        record = json.load(f)
    record["version"] = "0.04a"
    record["playerInfo"]["pid"] = pid
    with open(os.path.join(saves, file_id + ".save.json"), "wb") as f:
        f.write((b"\xef\xbb\xbf" if bom else b"") + json.dumps(record).encode("ascii"))


def entries_named(folder, name):
    """The entries of `folder` that name `name` as Windows compares names (case ignored)."""
    return [n for n in os.listdir(folder) if n.lower() == name.lower()]


def check_names_as_windows_sees_them(saves, template):
    """Windows compares names without case: a save's ending in capitals is a save, and an import of
    a village under its id in other case replaces that village (one file, one history folder, both
    spellings reach it) instead of making a second id that answers 500."""
    status, _, body = request(API + "get_player_info.php", api_values("shout-7b"))
    check(status == 200 and json.loads(body)["playerInfo"]["pid"] == "shout-7b",
          "a save named shout-7b.SAVE.JSON is a save")
    # A batch first, so that the village has its history folder under the old spelling.
    status, _, _ = request(API + "command.php", api_values("case-9a", data=batch([])))
    check(status == 200 and len(entries_named(os.path.join(saves, "history"), "case-9a")) == 1,
          "a batch of case-9a keeps its history")
    with open(template, "rb") as f:
        record = json.load(f)
    record["version"] = "0.04a"
    record["playerInfo"]["pid"] = "Case-9A"
    record["playerInfo"]["map_names"] = ["Imported in capitals"]
    status, headers, _ = request("/import", {"save": json.dumps(record), "replace": "yes"})
    session = (headers.get("Set-Cookie") or "").split(";")[0]
    _, _, page = request(headers.get("Location") or "/", headers={"Cookie": session})
    check(status == 302 and b"was imported; the version it replaced is kept in its history." in page,
          "an import of Case-9A over case-9a replaces that village")
    check(len(entries_named(saves, "case-9a.save.json")) == 1, "one save file holds it")
    history = entries_named(os.path.join(saves, "history"), "case-9a")
    check(len(history) == 1 and len(os.listdir(os.path.join(saves, "history", history[0]))) >= 2,
          "one history folder keeps both spellings' versions")
    for userid in ("case-9a", "Case-9A", "CASE-9A"):
        status, _, body = request(API + "get_player_info.php", api_values(userid))
        check(status == 200 and json.loads(body)["playerInfo"]["map_names"] == ["Imported in capitals"],
              f"{userid} reaches the imported village")
    status, _, body = request(API + "command.php", api_values("case-9a", data=batch(
        [{"cmd": "name_map", "args": [0, "Played on"]}])))
    check(status == 200 and body == b'{"result":"success"}\n', "a batch under the old spelling applies")
    # A version kept under the old spelling is this village's too.
    kept = sorted(os.listdir(os.path.join(saves, "history", history[0])))
    status, headers, _ = request("/restore", {"USERID": "Case-9A", "file": kept[0]})
    session = (headers.get("Set-Cookie") or "").split(";")[0]
    _, _, page = request(headers.get("Location") or "/", headers={"Cookie": session})
    status, _, body = request(API + "get_player_info.php", api_values("CASE-9A"))
    check(b"is back to its version of" in page and status == 200
          and json.loads(body)["playerInfo"]["pid"] == "case-9a",
          "a version kept as case-9a restores over Case-9A")


def files_named(top, name):
    return [os.path.join(d, name) for d, _, names in os.walk(top) if name in names]


def check_names_stay_inside(folder, saves, windows):
    """A drive or a device in a name from outside reaches nothing: static paths answer 404, and an
    import whose pid cannot name a file in saves/ is refused with its reason, writing nothing."""
    assets = "/static.tarnholm.local/static/tarnholm/"
    for path in ("/img/C:/windows/win.ini", "/img/C%3A/windows/win.ini", "/img/C%3a%2fwindows%2fwin.ini",
                 "/img/x/../C:/windows/win.ini", "/css/C:/windows/win.ini", assets + "C:/windows/win.ini",
                 "/img/NUL", "/css/con.css"):
        status, _, body = request(path)
        check(status == 404 and b"[fonts]" not in body, f"{path} is not served (status {status})")

    with open(os.path.join(folder, "villages", "initial.json"), "rb") as f:
        record = json.load(f)
    record["version"] = "0.04a"
    wine_drive = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c")
    strays_before = files_named(wine_drive, ".save.json") if windows else []
    for pid, reason in ([("C:", "it holds"), ("Z:", "it holds")] if windows else []) + [("NUL", "it is CON, PRN, AUX, NUL")]:
        saves_before = sorted(os.listdir(saves))
        folder_before = sorted(os.listdir(folder))
        record["playerInfo"]["pid"] = pid
        status, headers, _ = request("/import", {"save": json.dumps(record)})
        session = (headers.get("Set-Cookie") or "").split(";")[0]
        # The outcome is shown on the login page the answer sends the browser to.
        _, _, page = request(headers.get("Location") or "/", headers={"Cookie": session})
        told = b"(pid) cannot name its save file: " + reason.encode()
        check(status == 302 and b"Nothing was imported." in page and told in page,
              f"an import with the pid {pid} is refused with its reason")
        check(sorted(os.listdir(saves)) == saves_before and sorted(os.listdir(folder)) == folder_before,
              f"the refused import of {pid} wrote nothing beside the saves")
    if windows:
        check(files_named(wine_drive, ".save.json") == strays_before, "nor anything on drive C:")


def check_backup_while_running(folder, saves, wine):
    """The saves folder copied the way a player backs it up, while the server runs: every file
    arrives, the lock file included, byte for byte."""
    backup = os.path.join(folder, "..", "backup")
    if wine:
        command = [wine, "xcopy", "saves", "..\\backup\\", "/E", "/I", "/H", "/Y"]
    else:
        command = ["cp", "-r", "saves", backup]
    done = subprocess.run(command, cwd=folder, capture_output=True, timeout=120)
    said = (done.stdout + done.stderr).decode("utf-8", "replace")
    check(done.returncode == 0, f"{' '.join(command[-6:])} copies saves while the server runs: {said.strip()}")
    for directory, _, names in os.walk(saves):
        for name in names:
            original = os.path.join(directory, name)
            copy = os.path.join(backup, os.path.relpath(original, saves))
            check(os.path.exists(copy) and read_bytes(copy) == read_bytes(original),
                  f"the copy holds {os.path.relpath(original, saves)}")
    shutil.rmtree(backup, ignore_errors=True)


def check_wrong_folder_advice(command, top, windows):
    """Started where there is no config folder (a double-click inside the zip): the player is told
    to unpack and start the server in its folder, with no developers' commands."""
    done = subprocess.run(command, cwd=top, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    said = done.stderr.decode("utf-8", "replace")
    advice = ("Unpack the whole zip first (right-click \u2192 Extract All), then start tarnholm-server.exe "
              "in the unpacked folder." if windows else "Unpack the whole download first")
    check(done.returncode == 1 and advice in said, f"from the wrong folder the player is told: {advice}")
    for developers in ("./scripts", "scripts/", "resources/", "TARNHOLM_RESOURCE_ROOT"):
        check(developers not in said, f"and not {developers!r}")


def program_version(command):
    """The version number the program gives for --version ("alpha 0.04" gives "0.04")."""
    out = subprocess.run(command + ["--version"], capture_output=True, timeout=120).stdout.decode()
    words = [w for w in out.split() if w[:1].isdigit() and "." in w]
    check(out.startswith("tarnholm-server ") and words, f"the program names its version ({out.strip()})")
    return words[0]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def check_player_texts(bundle, windows, version):
    """README.txt and the notes in assets/ speak of this bundle's own folders, in the system's
    line ends, without the developers' texts."""
    line_end = "CR LF" if windows else "LF"
    sep = "\\" if windows else "/"
    texts = {name: read_bytes(os.path.join(bundle, *name.split("/")))
             for name in ("README.txt", "assets/README.txt", "assets/swf/README.txt")}
    for name, data in texts.items():
        bare_lf = data.replace(b"\r\n", b"").count(b"\n")
        check((data.count(b"\r\n") > 0 and bare_lf == 0) if windows else b"\r" not in data,
              f"{name} has {line_end} line ends")
        text = data.decode("utf-8")
        for stray in ("resources/", "resources\\", "git", "scripts/", "setup script", "{version}", "{sep}", "[windows]", "[linux]"):
            check(stray not in text, f"{name} does not say {stray!r}")
    readme = texts["README.txt"].decode("utf-8")
    start = "Double-click tarnholm-server.exe" if windows else "./tarnholm-server"
    for needed in (f"Tarnholm Server {version}", start, f"assets{sep}swf{sep}Tarnholm0926bsec.swf",
                   f"saves{sep}", "http://127.0.0.1:5050/check.html", "Ctrl+C", "unpack the new version",
                   "THIRD-PARTY-NOTICES.txt"):
        check(needed in readme, f"README.txt says {needed!r}")
    check(("SmartScreen" in readme) == windows, "README.txt speaks of SmartScreen only on Windows")
    check(("glibc 2.35" in readme.replace("\r\n", " ").replace("\n", " ")) != windows,
          "README.txt names the lowest glibc only on Linux")


def check_notices(bundle, windows):
    """THIRD-PARTY-NOTICES.txt holds the licence of everything in the program and beside it."""
    data = read_bytes(os.path.join(bundle, "THIRD-PARTY-NOTICES.txt"))
    text = data.decode("utf-8")
    if windows:
        check(data.replace(b"\r\n", b"").count(b"\n") == 0, "THIRD-PARTY-NOTICES.txt has CR LF line ends")
        expected = ("Boost Software License", "Kevin Wojniak", "GCC RUNTIME LIBRARY EXCEPTION",
                    "mingw-w64", "winpthreads", "Ruffle", "Haxe")
    else:
        expected = ("OpenSSL", "Apache License", "Boost Software License", "Kevin Wojniak",
                    "GCC RUNTIME LIBRARY EXCEPTION", "Ruffle", "Haxe")
    for name in expected:
        check(name in text, f"THIRD-PARTY-NOTICES.txt holds {name}")
    check(("OpenSSL" in text) != windows, "OpenSSL's notice only where it is linked in (Linux)")
    maps = [os.path.join(d, n) for d, _, names in os.walk(bundle) for n in names if n.endswith(".map")]
    check(not maps, f"no source maps in the bundle {maps}")


def check_exe_resources(exe, version):
    """The icon and version resource Explorer and the task bar show."""
    try:
        found = resources(read_bytes(exe))
        check(len(found.get(RT_ICON, [])) >= 4 and len(found.get(RT_GROUP_ICON, [])) == 1,
              f"the exe has an icon in {len(found.get(RT_ICON, []))} sizes")
        check(all(i.startswith(b"\x89PNG") or i[:4] == b"\x28\0\0\0" for i in found[RT_ICON]),
              "each icon image is a PNG or a bitmap")
        check(len(found.get(RT_VERSION, [])) == 1, "the exe has a version resource")
        manifests = found.get(RT_MANIFEST, [])
        check(len(manifests) == 1 and b"<longPathAware" in manifests[0]
              and b">true</longPathAware>" in manifests[0], "its manifest declares long paths")
        numbers, strings = version_info(found[RT_VERSION][0])
    except PeError as e:
        raise Failure(f"the exe's resources cannot be read: {e}")
    major, minor = (int(n) for n in version.split("."))
    check(numbers[:2] == (major, minor), f"its file version is {version} ({numbers})")
    for name, value in (("ProductName", "Tarnholm Server"), ("ProductVersion", version),
                        ("FileVersion", version), ("OriginalFilename", "tarnholm-server.exe")):
        check(strings.get(name) == value, f"its {name} is {value!r} (got {strings.get(name)!r})")
    check(strings.get("FileDescription", "").startswith("Tarnholm Server"), "it has a description")


def run(bundle, wine):
    windows = wine is not None
    exe = "tarnholm-server.exe" if windows else "tarnholm-server"
    line_end = b"\r\n" if windows else b"\n"
    separator = "\\" if windows else "/"
    command = ([wine] if windows else []) + [os.path.join(".", exe)]

    version = program_version(([wine] if windows else []) + [os.path.join(bundle, exe)])
    check_player_texts(bundle, windows, version)
    check_notices(bundle, windows)
    if windows:
        check_exe_resources(os.path.join(bundle, exe), version)

    top = tempfile.mkdtemp(prefix="tarnholm-smoke-")
    folder = os.path.join(top, "Spiele \u00c9t\u00e9 \u0418\u0433\u0440\u044b", "tarnholm-server")
    shutil.copytree(bundle, folder, symlinks=True)
    saves = os.path.join(folder, "saves")
    os.makedirs(saves)
    write_accented_save(saves, os.path.join(folder, "villages", "initial.json"))
    # Notepad's byte-order mark; on Windows also a file name in other case than its pid.
    template = os.path.join(folder, "villages", "initial.json")
    write_save_named(saves, template, "notepad-bom", "notepad-bom", bom=True)
    if windows:
        write_save_named(saves, template, "CASE-9A", "case-9a")
        write_save_named(saves, template, "shout-7b", "shout-7b")
        os.rename(os.path.join(saves, "shout-7b.save.json"), os.path.join(saves, "shout-7b.SAVE.JSON"))

    check_wrong_folder_advice(([wine] if windows else []) + [os.path.join(folder, exe)], top, windows)

    print(f"Smoke test of {exe} in {folder}", flush=True)
    # Under Wine the first run traces every process it starts: it must start none, neither a
    # shell for the window title nor a browser (its output is redirected, and the setting that
    # turns the browser off is not set).
    first_env = {k: v for k, v in os.environ.items() if k != "TARNHOLM_OPEN_BROWSER"}
    if windows:
        first_env["WINEDEBUG"] = "+process"
    first = Server(command, folder, "first", first_env)
    try:
        first.wait_serving()
        check(f" * Loading save at .{separator}saves{separator}{ACCENTED_ID}.save.json... " in first.out()
              and "Ok." in first.out(), "a save with a non-ASCII name loads (console shows its path)")
        lines = first.out().splitlines()
        names = ["notepad-bom"] + (["CASE-9A"] if windows else [])
        for name in names:
            line = next((l for l in lines if f"{separator}{name}.save.json... " in l), "")
            check(line.endswith(" Ok."), f"the save {name} loads: {line!r}")

        second = Server(command, folder, "second")
        status = second.exit_status()
        check(status == 1, f"a second instance exits with status 1 (got {status})")
        check("Another server is using the saves folder" in second.err(),
              "the second instance says that the saves folder is in use")

        # Another folder of its own: only the port stands in its way.
        other_folder = os.path.join(top, "other", "tarnholm-server")
        shutil.copytree(bundle, other_folder, symlinks=True)
        third = Server(command, other_folder, "third")
        status = third.exit_status()
        check(status == 1 and "Could not listen on http://127.0.0.1:5050/" in third.err(),
              f"an instance in another folder cannot take the port (status {status})")

        status, headers, body = request("/")
        check(status == 200 and ACCENTED_ID.encode() in body, "login page lists the saves")

        status, headers, _ = request("/new.html")
        cookie = (headers.get("Set-Cookie") or "").split(";")[0]
        check(status == 302 and headers.get("Location") == "play.html" and cookie,
              "new village redirects to the play page with a session cookie")
        given = {ACCENTED_ID, "notepad-bom", "CASE-9A", "shout-7b"}
        new_ids = [n[:-len(".save.json")] for n in os.listdir(saves)
                   if n.lower().endswith(".save.json") and n[:-len(".save.json")] not in given]
        check(len(new_ids) == 1, "the new village is written to saves/")
        userid = new_ids[0]
        save_path = os.path.join(saves, userid + ".save.json")

        status, _, body = request("/play.html", headers={"Cookie": cookie})
        check(status == 200 and userid.encode() in body, "play page with the cookie names the village")

        status, headers, body = request("/crossdomain.xml")
        etag = headers.get("ETag")
        check(status == 200 and body.startswith(b"<?xml") and etag, "static file with an ETag")
        status, _, body = request("/crossdomain.xml", headers={"If-None-Match": etag})
        check(status == 304 and body == b"", "the same file revalidated: 304")
        status, headers, body = request("/static.tarnholm.local/static/tarnholm/ruffle/ruffle.js")
        check(status == 200 and len(body) > 1000, "Ruffle is served from assets/ruffle")
        status, _, body = request("/static.tarnholm.local/static/tarnholm/probe/tarnholm-probe.swf")
        check(status == 200 and body[:3] in (b"FWS", b"CWS"), "the set-up probe movie is served from assets/probe")
        status, _, body = request("/check.html?USERID=" + userid)
        check(status == 200 and b'data-probe-missing=""' in body and b'id="village"' in body,
              "the set-up check page finds its movie and the village")
        client_faults.check_dropped_downloads(folder, check, first.process)

        status, _, body = request(API + "get_player_info.php", api_values(userid))
        info = json.loads(body) if status == 200 else {}
        check(info.get("playerInfo", {}).get("pid") == userid, "player info of the new village")
        status, _, body = request(API + "get_player_info.php", api_values(ACCENTED_ID))
        check(status == 200 and json.loads(body)["playerInfo"]["pid"] == ACCENTED_ID,
              "player info of the non-ASCII save")

        status, _, body = request(API + "command.php",
                                  api_values(userid, data=batch([{"cmd": "name_map", "args": [0, "Smoke Haven"]}])))
        check(status == 200 and body == b'{"result":"success"}\n', "a command batch succeeds")
        with open(save_path, "rb") as f:
            written = f.read()
        check(b'"Smoke Haven"' in written, "the batch is written to the save")
        status, _, _ = request(API + "command.php", api_values("notepad-bom", data=batch([])))
        check(status == 200 and read_bytes(os.path.join(saves, "notepad-bom.save.json"))[:1] == b"{",
              "a save read with a byte-order mark is written back without one")
        check(written.count(line_end) == written.count(b"\n") and written.count(b"\n") > 10,
              "the save's lines end with " + ("CR LF" if windows else "LF"))

        status, _, _ = request(API + "command.php", api_values(userid, data=batch(
            [{"cmd": "name_map", "args": [0, "Lost"]}, {"cmd": "name_map", "args": [99, "Nowhere"]}])))
        with open(save_path, "rb") as f:
            check(status == 500 and f.read() == written, "a failed batch leaves the file byte for byte")

        if windows:
            check_names_as_windows_sees_them(saves, template)
        check_names_stay_inside(folder, saves, windows)
        check_backup_while_running(folder, saves, wine)
        status, _, _ = request(API + "command.php", api_values(userid, data=batch([])))
        check(status == 200, "the server goes on after the copy")
    finally:
        first.stop()
    if windows:
        started = [line for line in first.err().splitlines() if "CreateProcessInternalW" in line]
        check(not started, f"the server started no other program {started}")

    print("Restarting", flush=True)
    again = Server(command, folder, "restart")
    try:
        again.wait_serving()
        status, _, body = request("/play.html", headers={"Cookie": cookie})
        check(status == 200 and userid.encode() in body, "the session cookie still holds after a restart")
        status, _, body = request(API + "get_player_info.php", api_values(userid))
        check(status == 200 and json.loads(body)["playerInfo"]["map_names"][0] == "Smoke Haven",
              "the restarted server reads the written batch back")
        status, _, body = request(API + "get_player_info.php", api_values(ACCENTED_ID))
        check(status == 200, "and the non-ASCII save")
        if windows:
            status, _, body = request(API + "get_player_info.php", api_values("case-9a"))
            check(status == 200 and json.loads(body)["playerInfo"]["pid"] == "case-9a"
                  and len(entries_named(saves, "case-9a.save.json")) == 1,
                  "the restored case-9a is the one village of its name after a restart")
    finally:
        again.stop()
    shutil.rmtree(top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bundle")
    parser.add_argument("--wine", help="the wine64 loader; runs tarnholm-server.exe under it")
    args = parser.parse_args()
    started = time.monotonic()
    try:
        run(os.path.abspath(args.bundle), args.wine)
    except Failure as e:
        print(f"SMOKE TEST FAILED: {e}", file=sys.stderr)
        return 1
    print(f"Smoke test passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
