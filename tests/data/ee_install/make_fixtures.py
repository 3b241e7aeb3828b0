#!/usr/bin/env python3
"""Makes the downloads of the electrical installer's tests and the release list that names them.

    make_fixtures.py OUT --code-host https://github.com --package-host https://files.pythonhosted.org [options]

Writes OUT/files/<url path> for every release and OUT/releases.json (release key to url, sha256,
bytes). The router archive is a small stand-in for KiCad Routing Tools (autoroute.py with the
options the routing step passes, startup_checks.py that imports the three wheels and looks for
the native engine); the wheels are minimal real wheels pip installs; Freerouting's archive holds a
shell script as freerouting-cli, stored with another owner.
"""
import argparse
import base64
import hashlib
import io
import json
import os
import tarfile
import zipfile

WHEELS = (("numpy", "2.5.5"), ("scipy", "1.18.1"), ("shapely", "2.2.0"))
OPTIONS = ("--keep-placement", "--board-rules", "--no-bus-step")

STARTUP_CHECKS = '''import os
import numpy, scipy, shapely

def run_all_checks():
    engine = os.path.join(os.path.dirname(__file__), "..", "rust_router", "grid_router.so")
    if not os.path.isfile(engine):
        raise SystemExit("native engine missing: " + engine)
    if {fail}:
        raise SystemExit("startup check failed: grid router did not load")
    return True
'''

AUTOROUTE = '''import sys
OPTIONS = {options!r}
FILLER = {filler!r}
if "--help" in sys.argv:
    lines = ["usage: autoroute.py [options] INPUT OUTPUT", ""]
    lines += ["  %s  route option" % o for o in OPTIONS]
    lines += ["  --filler-%d  an option of no interest here" % i for i in range(FILLER)]
    print("\\n".join(lines))
    sys.exit(0)
sys.exit(2)
'''

FREEROUTING = "#!/bin/sh\nif [ \"$1\" = --help ]; then echo 'Usage: freerouting-cli [options]'; exit {status}; fi\nexit 0\n"


def zip_bytes(entries):
    """entries: (name, bytes, mode) or (name, None, mode) for a folder or ("->", target) links."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, (2026, 1, 2, 3, 4, 5))
            info.create_system = 3
            if isinstance(data, tuple):  # a symbolic link
                info.external_attr = (0o120777 << 16)
                archive.writestr(info, data[1])
            elif data is None:
                info.external_attr = ((0o040000 | mode) << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
    return out.getvalue()


def router_zip(help_style, checks, padding):
    filler = 0
    options = list(OPTIONS)
    if help_style == "early":  # the options first, then more than the runner's 8 KiB tail
        filler = 600
    elif help_style == "lacking":
        options.remove("--no-bus-step")
    entries = [
        ("plugins/", None, 0o755),
        ("plugins/py_router/", None, 0o755),
        ("plugins/py_router/autoroute.py", AUTOROUTE.format(options=options, filler=filler).encode(), 0o644),
        ("plugins/py_router/startup_checks.py", STARTUP_CHECKS.format(fail=checks == "fail").encode(), 0o644),
        ("plugins/rust_router/", None, 0o755),
        ("plugins/rust_router/grid_router-linux-x86_64.so", b"\x7fELF stand-in engine\n", 0o755),
        ("README.md", b"KiCad Routing Tools (test stand-in)\n", 0o644),
    ]
    if help_style == "unsafe":
        entries.append(("../outside.txt", b"escaped\n", 0o644))
    if padding:  # a larger download for tests that watch one in progress
        entries.append(("plugins/padding.bin", os.urandom(padding), 0o644))
    return zip_bytes(entries)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def wheel(name, version, tag):
    files = {
        "%s/__init__.py" % name: ("__version__ = %r\n" % version).encode(),
        "%s-%s.dist-info/METADATA" % (name, version): ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n" % (name, version)).encode(),
        "%s-%s.dist-info/WHEEL" % (name, version): ("Wheel-Version: 1.0\nGenerator: brindlex-tests\nRoot-Is-Purelib: false\nTag: %s\n" % tag).encode(),
    }
    record = "%s-%s.dist-info/RECORD" % (name, version)
    lines = [record_line(n, d) for n, d in files.items()] + ["%s,," % record]
    files[record] = ("\n".join(lines) + "\n").encode()
    return zip_bytes([(n, d, 0o644) for n, d in files.items()])


def freerouting_tgz(variant):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.GNU_FORMAT) as archive:
        def add(name, data=None, link=None, mode=0o755):
            info = tarfile.TarInfo(name)
            info.uid, info.gid, info.uname, info.gname = 1234, 1234, "builder", "builder"
            info.mtime = 1767323045
            info.mode = mode
            if link is not None:
                info.type, info.linkname = tarfile.SYMTYPE, link
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        script = FREEROUTING.format(status=3 if variant == "fails" else 0).encode()
        if variant in ("good", "fails"):
            add("freerouting-cli", script)
        elif variant == "link":
            add("freerouting-cli", link="/bin/sh")
        elif variant == "dot":
            add("./freerouting-cli", script)
        elif variant == "dotdot":
            add("../freerouting-cli", script)
        elif variant == "absolute":
            add("/freerouting-cli", script)
        elif variant == "extra-dotdot":
            add("../escaped-cli", script)
            add("freerouting-cli", script)
        add("LICENSE", b"GPL-3.0\n", mode=0o644)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--code-host", required=True)
    parser.add_argument("--package-host", required=True)
    parser.add_argument("--wheel-tag", default="cp311-cp311-manylinux_2_17_x86_64")
    parser.add_argument("--router-help", default="full", choices=["full", "early", "lacking", "unsafe"])
    parser.add_argument("--checks", default="pass", choices=["pass", "fail"])
    parser.add_argument("--router-padding", type=int, default=0, help="bytes of random data added to the router archive")
    parser.add_argument("--freerouting", default="good",
                        choices=["good", "fails", "link", "dot", "dotdot", "absolute", "extra-dotdot"])
    args = parser.parse_args()

    releases = {}

    def put(key, url_path, data, host):
        path = os.path.join(args.out, "files", url_path.lstrip("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        releases[key] = {"url": host.rstrip("/") + url_path, "sha256": hashlib.sha256(data).hexdigest(),
                         "bytes": len(data)}

    put("routingTools", "/brindlex-tests/KiCadRoutingTools/releases/download/v0.24.18/KiCadRoutingTools-0.24.18.zip",
        router_zip(args.router_help, args.checks, args.router_padding), args.code_host)
    for name, version in WHEELS:
        file_name = "%s-%s-%s.whl" % (name, version, args.wheel_tag)
        put(name + "LinuxX64", "/packages/%s/%s" % (name[:2], file_name), wheel(name, version, args.wheel_tag),
            args.package_host)
    put("freeroutingLinuxX64", "/freerouting/freerouting/releases/download/v2.6.0/freerouting-cli-2.6.0-linux-x64.tar.gz",
        freerouting_tgz(args.freerouting), args.code_host)
    with open(os.path.join(args.out, "releases.json"), "w") as f:
        json.dump(releases, f, indent=1)


if __name__ == "__main__":
    main()
