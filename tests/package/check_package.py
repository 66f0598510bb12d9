"""What an installed Kestrovane consists of, checked as a user's desktop and
Debian would check it.

  check_package.py tree BUILD   cmake --install into a scratch DESTDIR: every
                                file in place and nothing else, the launcher
                                and the metainfo valid (the metainfo with the
                                page a software centre shows: homepage,
                                developer, content rating, and the shipped
                                screenshots where a release publishes them),
                                the icons at their
                                sizes, the man page readable, the program
                                answering --version with no display.
  check_package.py deb BUILD    the Debian package made by CPack: lintian
                                reports no tag (--pedantic, the informational
                                ones too), the program in it is hardened as
                                Debian builds (read from the ELF file),
                                Depends names the program's libraries, the
                                font and Qt's ABI and nothing only some
                                desktops need, and the package holds the same
                                files as the installed tree.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def expected_files(build, prefix):
    with open(os.path.join(build, "data", "installed-files.txt")) as listed:
        return sorted(os.path.join(prefix, line.strip()).lstrip("/") for line in listed if line.strip())


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def check_launcher(path):
    checked = run(["desktop-file-validate", path])
    if checked.returncode != 0 or checked.stdout.strip() or checked.stderr.strip():
        fail("desktop-file-validate %s: %s%s" % (path, checked.stdout, checked.stderr))
    with open(path) as launcher:
        text = launcher.read()
    for line in ("Exec=kestrovane %F", "TryExec=kestrovane", "Icon=kestrovane", "StartupWMClass=Kestrovane",
                 "Categories=AudioVideo;Player;"):
        if not re.search("^" + re.escape(line), text, re.M):
            fail("%s lacks %s" % (path, line))
    types = re.search("^MimeType=(.*)$", text, re.M)
    if not types or not all(t.startswith(("audio/", "video/")) for t in types.group(1).strip(";").split(";")):
        fail("%s: MimeType must list sound and video types only" % path)


def check_metainfo(path):
    checked = run(["appstreamcli", "validate", "--no-net", "--explain", path])
    said = checked.stdout + checked.stderr
    problems = [line for line in said.splitlines() if re.match(r"^\s*[EW]:", line)]
    if checked.returncode != 0 or problems:
        fail("appstreamcli validate %s:\n%s" % (path, said))


def metainfo_page(path):
    """What a software centre's page shows of the metainfo at path, besides
    the description: {homepage, developer, rating, screenshots} where
    screenshots are (kind, caption, url, width, height)."""
    import xml.etree.ElementTree as ElementTree
    component = ElementTree.parse(path).getroot()
    homepage = component.find("url[@type='homepage']")
    rating = component.find("content_rating")
    shots = []
    for shot in component.findall("screenshots/screenshot"):
        image = shot.find("image")
        shots.append((shot.get("type"), shot.findtext("caption"), image.text, image.get("width"), image.get("height")))
    return {"homepage": None if homepage is None else homepage.text,
            "developer": component.findtext("developer_name"),
            "rating": None if rating is None else rating.get("type"),
            "screenshots": shots}


def check_metainfo_page(path, screenshots_url):
    page = metainfo_page(path)
    if not (page["homepage"] or "").startswith("https://"):
        fail("%s: no https homepage: %r" % (path, page["homepage"]))
    if not page["developer"]:
        fail("%s names no developer" % path)
    if page["rating"] != "oars-1.1":
        fail("%s: no OARS content rating: %r" % (path, page["rating"]))
    shipped = sorted(name for name in os.listdir(os.path.join(SOURCE, "data", "screenshots")) if name.endswith(".png"))
    if not screenshots_url:
        # No made-up address: without one given, no screenshot.
        if page["screenshots"]:
            fail("%s shows screenshots at no address given: %s" % (path, page["screenshots"]))
        return
    want = []
    for name in shipped:
        width, height = png_size(os.path.join(SOURCE, "data", "screenshots", name))
        want.append((screenshots_url + name, str(width), str(height)))
    have = [(url, width, height) for _, _, url, width, height in page["screenshots"]]
    if sorted(have) != sorted(want):
        fail("%s screenshots %s, not the shipped %s" % (path, have, want))
    kinds = [kind for kind, _, _, _, _ in page["screenshots"]]
    if kinds[:1] != ["default"] or any(kind != "extra" for kind in kinds[1:]):
        fail("%s: one default screenshot first, then extras: %s" % (path, kinds))
    if not all(caption for _, caption, _, _, _ in page["screenshots"]):
        fail("%s: a screenshot without a caption" % path)


def check_release_metainfo(build):
    """The metainfo a release makes with the address it publishes the
    screenshots at, and the settings that are refused."""
    scratch = tempfile.mkdtemp(prefix="kestrovane-metainfo-")
    try:
        script = os.path.join(SOURCE, "data", "metainfo.cmake")
        base = ["-DPROJECT_VERSION=1.0", "-DKESTROVANE_RELEASE_DATE=2026-12-16",
                "-DKESTROVANE_MIME_TYPES_METAINFO=<mediatype>video/mp4</mediatype>",
                "-DKESTROVANE_HOMEPAGE=https://www.kestrovane.test/"]
        url = "https://media.kestrovane.test/1.0/screenshots/"
        out = os.path.join(scratch, "release.metainfo.xml")
        made = run(["cmake", *base, "-DKESTROVANE_SCREENSHOTS_URL=" + url, "-DKESTROVANE_METAINFO_OUT=" + out,
                    "-P", script])
        if made.returncode != 0:
            fail("metainfo.cmake with a screenshots address: %s" % made.stderr)
            return
        check_metainfo(out)
        check_metainfo_page(out, url)
        for what, setting in (("not https", "-DKESTROVANE_SCREENSHOTS_URL=http://media.kestrovane.test/"),
                              ("no closing /", "-DKESTROVANE_SCREENSHOTS_URL=https://media.kestrovane.test/s"),
                              ("homepage not https", "-DKESTROVANE_HOMEPAGE=ftp://kestrovane.test/")):
            refused = run(["cmake", *base, setting, "-DKESTROVANE_METAINFO_OUT=" + out + ".refused", "-P", script])
            if refused.returncode == 0 or os.path.exists(out + ".refused"):
                fail("metainfo.cmake took a screenshots address %s" % what)
    finally:
        shutil.rmtree(scratch)


def check_tree(build):
    scratch = tempfile.mkdtemp(prefix="kestrovane-install-")
    try:
        for prefix in ("/usr", "/opt/kestrovane with space"):
            root = os.path.join(scratch, "root" + str(len(os.listdir(scratch))))
            env = dict(os.environ, DESTDIR=root)
            done = run(["cmake", "--install", build, "--prefix", prefix], env=env)
            if done.returncode != 0:
                fail("cmake --install --prefix %s: %s" % (prefix, done.stderr))
                continue
            want = expected_files(build, prefix)
            have = files_under(root)
            if have != want:
                fail("installed under %s:\n  missing %s\n  not expected %s"
                     % (prefix, sorted(set(want) - set(have)), sorted(set(have) - set(want))))
                continue
            base = os.path.join(root, prefix.lstrip("/"))
            program = os.path.join(base, "bin", "kestrovane")
            if not os.access(program, os.X_OK):
                fail("the program is not executable")
            # Answers before any window: no display is needed.
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            answered = run([program, "--version"], env=env, timeout=60)
            if answered.returncode != 0 or not answered.stdout.startswith("kestrovane "):
                fail("kestrovane --version: %d %r %r" % (answered.returncode, answered.stdout, answered.stderr))
            for mode in (0o644,):
                for name in want:
                    path = os.path.join(root, name)
                    if name.endswith("bin/kestrovane"):
                        continue
                    if os.stat(path).st_mode & 0o777 != mode:
                        fail("%s has mode %o" % (name, os.stat(path).st_mode & 0o777))
            check_launcher(os.path.join(base, "share/applications/Kestrovane.desktop"))
            metainfo = os.path.join(base, "share/metainfo/org.kestrovane.Kestrovane.metainfo.xml")
            check_metainfo(metainfo)
            check_metainfo_page(metainfo, configured(build, "KESTROVANE_SCREENSHOTS_URL"))
            icons = os.path.join(base, "share/icons/hicolor")
            for size in os.listdir(icons):
                if size == "scalable":
                    continue
                got = png_size(os.path.join(icons, size, "apps", "kestrovane.png"))
                if got is None or "%dx%d" % got != size:
                    fail("icon %s is %s" % (size, got))
            with gzip.open(os.path.join(base, "share/man/man1/kestrovane.1.gz"), "rt") as page:
                manual = page.read()
            for section in ("NAME", "SYNOPSIS", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT"):
                if ".SH " + section not in manual:
                    fail("the man page has no %s section" % section)
            shown = run(["man", "-l", "-P", "cat", os.path.join(base, "share/man/man1/kestrovane.1.gz")],
                        env=dict(os.environ, MANWIDTH="80"))
            if shutil.which("man") and (shown.returncode != 0 or "--version" not in shown.stdout
                                        or re.search(r"warning|can't", shown.stderr)):
                fail("man -l: %d %s" % (shown.returncode, shown.stderr))
            copyright = open(os.path.join(base, "share/doc/kestrovane/copyright")).read()
            if "License: Expat" not in copyright:
                fail("the copyright file names no licence")
    finally:
        shutil.rmtree(scratch)
    check_release_metainfo(build)


def configured(build, name):
    """A setting of the build, as its cache holds it."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def relations(fields, name):
    """The relations of the control field name, one a list item."""
    found = re.search(r"^%s: (.*)$" % name, fields, re.M)
    return [relation.strip() for relation in found.group(1).split(",")] if found else []


def check_hardening(deb, scratch):
    """The program as packaged: position independent, its relocations made
    read-only and bound at load, the stack protector and the checked string
    and memory calls in use (what Debian's hardening-check looks for)."""
    unpacked = os.path.join(scratch, "unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    program = os.path.join(unpacked, "usr", "bin", "kestrovane")
    header = run(["readelf", "-hW", program]).stdout
    segments = run(["readelf", "-lW", program]).stdout
    dynamic = run(["readelf", "-dW", program]).stdout
    symbols = run(["readelf", "--dyn-syms", "-W", program]).stdout
    checks = {
        "position independent (PIE)": re.search(r"Type:\s+DYN", header) and re.search(r"FLAGS_1.*\bPIE\b", dynamic),
        "read-only relocations (RELRO)": "GNU_RELRO" in segments,
        "bound at load (BIND_NOW)": re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic)
        or re.search(r"FLAGS_1.*\bNOW\b", dynamic),
        "stack protector": "__stack_chk_fail" in symbols,
        "checked calls (_FORTIFY_SOURCE)": re.search(r"\b__\w+_chk\b", symbols.replace("__stack_chk_fail", "")),
    }
    for what, held in checks.items():
        if not held:
            fail("the packaged program is not hardened: no %s" % what)


def check_deb(build):
    scratch = tempfile.mkdtemp(prefix="kestrovane-deb-")
    try:
        made = run(["cpack", "-G", "DEB", "-B", scratch, "--config", os.path.join(build, "CPackConfig.cmake")])
        debs = [name for name in os.listdir(scratch) if name.endswith(".deb")]
        if made.returncode != 0 or len(debs) != 1:
            fail("cpack: %s%s" % (made.stdout, made.stderr))
            return
        deb = os.path.join(scratch, debs[0])
        print("made", debs[0])
        fields = run(["dpkg-deb", "-f", deb]).stdout
        print(fields)
        depends = relations(fields, "Depends")
        recommends = relations(fields, "Recommends")
        # The libraries it links, the font the form asks for, the Qt it was built with.
        for wanted in ("libmpv2", "libqt6widgets6", "libqt6dbus6", "libc6", "libstdc++6",
                       "fonts-liberation2 | fonts-liberation", "qt6-base-abi (= "):
            if not any(relation.startswith(wanted) for relation in depends):
                fail("Depends lacks %s: %s" % (wanted, depends))
        # The VNC and TUIO plugins are never loaded; Wayland's plugin only on
        # Wayland (XWayland otherwise); Mesa comes with Qt's own libraries.
        for unwanted in ("qt6-qpa-plugins", "qt6-wayland", "libgl1-mesa-dri"):
            if any(unwanted in relation for relation in depends):
                fail("Depends names %s: %s" % (unwanted, depends))
        # One web page for the package and for the software centre's page.
        homepage = re.search(r"^Homepage: (.*)$", fields, re.M)
        if not homepage or homepage.group(1).strip() != configured(build, "KESTROVANE_HOMEPAGE"):
            fail("the package's Homepage is not the metainfo's: %s" % (homepage and homepage.group(1)))
        if "qt6-wayland" not in recommends:
            fail("Recommends lacks qt6-wayland: %s" % recommends)
        linted = run(["lintian", "--fail-on", "error,warning", "--info", "--display-info", "--pedantic", deb])
        print(linted.stdout, linted.stderr)
        # Not a tag, not even the pedantic and informational ones.
        tags = [line for line in linted.stdout.splitlines() if re.match(r"^[EWIPXO]: ", line)]
        if linted.returncode != 0 or tags:
            fail("lintian:\n" + "\n".join(tags or [linted.stderr]))
        check_hardening(deb, scratch)
        listed = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
        in_deb = sorted(line.split(None, 5)[5].lstrip("./") for line in listed if not line.startswith("d"))
        if in_deb != expected_files(build, "/usr"):
            fail("the package holds %s, not %s" % (in_deb, expected_files(build, "/usr")))
    finally:
        shutil.rmtree(scratch)


def main():
    what, build = sys.argv[1], sys.argv[2]
    {"tree": check_tree, "deb": check_deb}[what](build)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
