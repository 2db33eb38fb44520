"""scripts/windows-qt against a build cache made here: a small stand-in for
the Qt archive under the name the script computes. Whatever the script does
(unpacks, finds its folder, turns an archive down), its standard output is the
prefix on one line or nothing; a damaged or mismatched archive is never
unpacked into the cache. Every case runs with --no-build, so a case that would
fall through to building Qt ends at once with status 2.

Usage: check_windows_qt.py SCRIPT"""

import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

SKIP = 77


def run(script, cache, archives, *args):
    env = dict(os.environ, KESTROVA_CACHE=cache, KESTROVA_QT_ARCHIVES=archives)
    return subprocess.run([script, *args], env=env, capture_output=True, text=True, timeout=120)


def make_archive(folder, name, marker, checksum_of=None):
    """folder/<name>.tar.zst holding <name>/.kestrova-complete and one more
    file, and SHA256SUMS with its checksum (or checksum_of's bytes' one)."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w") as tar:
        for path, body in ((f"{name}/.kestrova-complete", marker), (f"{name}/bin/Qt6Core.dll", "MZ")):
            info = tarfile.TarInfo(path)
            info.size = len(body.encode())
            tar.addfile(info, io.BytesIO(body.encode()))
    packed = subprocess.run(["zstd", "-q", "-c"], input=data.getvalue(), capture_output=True, check=True).stdout
    with open(os.path.join(folder, f"{name}.tar.zst"), "wb") as f:
        f.write(packed)
    digest = hashlib.sha256(checksum_of if checksum_of is not None else packed).hexdigest()
    with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
        f.write(f"{digest}  {name}.tar.zst\n")


def main():
    script = sys.argv[1]
    if not shutil.which("zstd"):
        print("skipped: no zstd (scripts/deps test installs it)")
        return SKIP
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev-tools"],
                             capture_output=True, text=True).stdout
    if not version:
        print("skipped: no qt6-base-dev-tools, whose version keys the folder")
        return SKIP

    failures = []
    with tempfile.TemporaryDirectory() as top:
        prefix = run(script, os.path.join(top, "none"), top, "--print").stdout
        name = os.path.basename(prefix.rstrip("\n"))
        good_marker = f"qt6-base {version}"
        # (case, how the archives folder is made, exit status, unpacked)
        cases = [
            ("no archive", lambda d: None, 2, False),
            ("checksum does not match", lambda d: make_archive(d, name, good_marker, checksum_of=b"other"), 2, False),
            ("archive of another Qt", lambda d: make_archive(d, name, "qt6-base 6.0.0"), 2, False),
            ("archive without its folder", lambda d: make_archive(d, name + "x", good_marker) or
                os.rename(os.path.join(d, name + "x.tar.zst"), os.path.join(d, name + ".tar.zst")), 2, False),
            ("matching archive", lambda d: make_archive(d, name, good_marker), 0, True),
        ]
        for case, make, status, unpacked in cases:
            cache, archives = tempfile.mkdtemp(dir=top), tempfile.mkdtemp(dir=top)
            make(archives)
            expected_prefix = os.path.join(cache, name)
            done = run(script, cache, archives, "--no-build")
            stdout_ok = done.stdout == (expected_prefix + "\n" if status == 0 else "")
            there = os.path.isfile(os.path.join(expected_prefix, ".kestrova-complete"))
            leftovers = sorted(f for f in os.listdir(cache) if f.startswith("unpack."))
            ok = done.returncode == status and stdout_ok and there == unpacked and not leftovers
            if ok and unpacked:
                # Found in the cache the second time: the same one line.
                again = run(script, cache, os.path.join(top, "none"), "--no-build")
                ok = again.returncode == 0 and again.stdout == expected_prefix + "\n"
            print(f"{'ok  ' if ok else 'FAIL'} {case}: exit {done.returncode}, stdout {done.stdout!r}, "
                  f"unpacked {there}, leftovers {leftovers}", flush=True)
            if not ok:
                print(done.stderr)
                failures.append(case)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
