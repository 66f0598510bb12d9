"""The Debian package on a bare Debian 12, as a new user meets it: a minimal
root (debootstrap's minbase, nothing else) gets the package with apt-get and
no recommended package, so that every library, plugin, driver and font the
program needs must come through its Depends. Then, on a virtual X server
(outside the root, its socket shared in):

  - kestrovane --version answers;
  - a first start with a clip on its command line, the disclaimer accepted,
    shows the clip's picture on the screen (no sound server there: null audio);
  - Arial, the font the form asks for, resolves to Liberation Sans in the root;
  - with the desktop's own tools then installed (GLib's gio, xdg-utils,
    desktop-file-utils, dex), a later start and a new first start leave the
    player found by every opener: `gio mime video/mp4` names it, and
    `gio open`, `xdg-open` (a desktop without an opener of its own, and
    GNOME's way) start it in its start-up folder with the clip; "Start at
    Login" from its menu writes the autostart entry, and `dex -a` (what a
    session without systemd's generator runs at login) starts it from
    there, AutoPlay and No Border at Start-up bringing the loop back full
    screen without a key;
  - apt-get remove leaves none of the package's files and no menu entry that
    would start nothing; a purge leaves no trace of the package in dpkg.

Usage: bare_root.py BUILD   (the build folder: the package is made from it)

The root is made with debootstrap from the mirror apt uses on this machine
(and through apt's proxy, if it has one). A made root is kept as a tarball in
KESTROVANE_ROOT_CACHE (default /var/cache/kestrovane-test) for the same day,
and the packages downloaded into it beside it: a later run on the same machine
unpacks it instead of making it; a fresh machine makes it. The times taken are
printed.

Everything runs in a private mount namespace: the root's mounts (/proc, /sys,
/dev, the X socket) are unmounted at the end, and vanish with the namespace
should the run be killed. Skipped (failed under CI) where it cannot run: not
root, or a tool missing.
"""

import contextlib
import datetime
import fcntl
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import kestrovane_e2e as e2e

BUILD = sys.argv[1] if len(sys.argv) > 1 else ""
CACHE = os.environ.get("KESTROVANE_ROOT_CACHE", "/var/cache/kestrovane-test")
SUITE = "bookworm"
USER = "viewer"
HOME = "/home/" + USER
# Where the player keeps its settings and playlists, and starts in.
START_UP = HOME + "/.local/share/kestrovane"
DISCLAIMER = "NO WARRANTY"
SCRATCH = "/var/tmp"
ROOT_PREFIX = "kestrovane-bare-root-"
# Longer than any run (the test's own time limit is 40 minutes).
STALE_SECONDS = 3 * 3600
# What the root is made with; a change of it makes a new root.
ROOT_RECIPE = f"debootstrap --variant=minbase {SUITE}"
TOOLS = ("debootstrap", "chroot", "unshare", "mount", "umount", "tar", "cpack", "dpkg-deb", "Xvfb", "openbox",
         "xdotool", "xwininfo", "import", "ffmpeg")
# Set in the private mount namespace this script runs itself in.
IN_NAMESPACE = "KESTROVANE_BARE_ROOT_NAMESPACE"


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def run(argv, timeout=900, **kwargs):
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, **kwargs)
    text = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} ended with {done.returncode}:\n{text[-4000:]}")
    return text


# ----------------------------------------------------------- apt's sources

def host_sources():
    """(uri, suite) of every Debian 12 source apt uses here, main component,
    from the one-line and the deb822 files."""
    found = []
    one_line = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
    for path in one_line:
        with contextlib.suppress(OSError), open(path) as f:
            for line in f:
                words = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
                if len(words) >= 4 and words[0] == "deb" and "main" in words[3:]:
                    found.append((words[1], words[2]))
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            stanzas = f.read().split("\n\n")
        for stanza in stanzas:
            fields = {}
            for line in stanza.splitlines():
                if ":" in line and not line.startswith(("#", " ")):
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.split()
            if "deb" not in fields.get("types", []) or "main" not in fields.get("components", []) or \
                    fields.get("enabled", ["yes"])[0] == "no":
                continue
            found += [(uri, suite) for uri in fields.get("uris", []) for suite in fields.get("suites", [])]
    return [(uri, suite) for uri, suite in found if suite == SUITE or suite.startswith(SUITE + "-")]


def apt_proxies():
    """apt's proxy settings here (Acquire::http::Proxy and the like), as lines of an apt.conf."""
    dump = subprocess.run(["apt-config", "dump"], capture_output=True, text=True).stdout
    return [line for line in dump.splitlines() if re.match(r"^Acquire::(https?|ftp)::Proxy", line, re.I)]


def proxy_env(proxies):
    env = {}
    for line in proxies:
        found = re.match(r'^Acquire::(https?|ftp)::Proxy "([^"]+)";$', line, re.I)
        if found and found.group(2).upper() != "DIRECT":
            env[found.group(1).lower() + "_proxy"] = found.group(2)
    return env


# ------------------------------------------------------------------ the root

def mounted_under(folder):
    """What is mounted in folder, as this process sees it."""
    with open("/proc/self/mounts") as mounts:
        return [line.split()[1] for line in mounts if (line.split()[1] + "/").startswith(folder + "/")]


class BareRoot:
    """A bare Debian 12 root in a scratch folder, with /proc, /sys, /dev and
    the X socket mounted while it is open."""

    def __init__(self):
        self.sources = host_sources()
        mirrors = [uri for uri, suite in self.sources if suite == SUITE]
        if not mirrors:
            raise AssertionError(f"apt has no source of Debian's {SUITE} here to make the root from")
        self.mirror = mirrors[0]
        self.proxies = apt_proxies()
        self.mounts = []
        self.path = None
        self.lock = None
        self.times = {}

    def _key(self):
        recipe = "\n".join([ROOT_RECIPE, self.mirror] + [" ".join(s) for s in self.sources] + self.proxies)
        return "%s-%s" % (datetime.date.today().isoformat(), hashlib.sha256(recipe.encode()).hexdigest()[:12])

    def open(self):
        os.makedirs(CACHE, exist_ok=True)
        # One run at a time on a machine (the lead's, a helper's, CI's): they
        # share the cached root and the downloaded packages.
        self.lock = open(os.path.join(CACHE, "lock"), "w")
        started = time.monotonic()
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.times["waited for another run"] = time.monotonic() - started
        self._remove_stale_roots()
        self.path = tempfile.mkdtemp(prefix=ROOT_PREFIX, dir=SCRATCH)
        tarball = os.path.join(CACHE, f"{SUITE}-minbase-{self._key()}.tar")
        started = time.monotonic()
        if os.path.exists(tarball):
            run(["tar", "-xpf", tarball, "--numeric-owner", "-C", self.path])
            self.times["root unpacked from the cache"] = time.monotonic() - started
        else:
            env = dict(os.environ, **proxy_env(self.proxies))
            run(["debootstrap", "--variant=minbase", SUITE, self.path, self.mirror], timeout=1500, env=env)
            self._configure()
            self.times["root made with debootstrap"] = time.monotonic() - started
            # The old roots go; the new one is written under a temporary name
            # first, so that no half-written tarball is ever taken.
            for old in glob.glob(os.path.join(CACHE, f"{SUITE}-minbase-*.tar")):
                os.unlink(old)
            partial = "%s.%d.partial" % (tarball, os.getpid())
            run(["tar", "-cpf", partial, "--numeric-owner", "--one-file-system", "-C", self.path, "."])
            os.rename(partial, tarball)
        # A root's top folder, open to its users as any system's "/" is.
        os.chmod(self.path, 0o755)
        self._mount()
        # Downloaded packages are kept beside the cached root.
        archives = os.path.join(CACHE, "archives")
        os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
        self._bind(archives, "var/cache/apt/archives")
        for name in ("etc/resolv.conf", "etc/hosts"):
            with contextlib.suppress(OSError):
                shutil.copyfile("/" + name, os.path.join(self.path, name))
        with open(os.path.join(self.path, "etc/apt/apt.conf.d/80kestrovane-test"), "w") as f:
            f.write("".join(line + "\n" for line in self.proxies))
            # The shared download folder belongs to the machine's root, not
            # to the root's own download user.
            f.write('APT::Sandbox::User "root";\n')
        started = time.monotonic()
        self.chroot("apt-get", "-q", "update", timeout=600)
        self.times["package lists brought up to date"] = time.monotonic() - started
        return self

    @staticmethod
    def _remove_stale_roots():
        """Roots left by a run that was killed: their mounts went with its
        namespace. One younger than the longest run may be another run's
        (with a cache of its own) and stays."""
        for stale in glob.glob(os.path.join(SCRATCH, ROOT_PREFIX + "*")):
            if time.time() - os.stat(stale).st_mtime > STALE_SECONDS and not mounted_under(stale):
                run(["rm", "-rf", "--one-file-system", stale])

    def _configure(self):
        with open(os.path.join(self.path, "etc/apt/sources.list"), "w") as f:
            for uri, suite in self.sources:
                f.write(f"deb {uri} {suite} main\n")
        self.chroot("useradd", "--create-home", "--shell", "/bin/sh", USER)
        # What a cached root must not carry: downloads are kept apart.
        self.chroot("apt-get", "clean")

    def _mount_one(self, argv, target):
        where = os.path.join(self.path, target)
        os.makedirs(where, exist_ok=True)
        run(["mount", *argv, where])
        self.mounts.append(where)

    def _bind(self, source, target):
        self._mount_one(["--bind", source], target)

    def _mount(self):
        self._mount_one(["-t", "proc", "proc"], "proc")
        self._mount_one(["-t", "sysfs", "-o", "ro", "sysfs"], "sys")
        self._bind("/dev", "dev")
        self._mount_one(["-t", "devpts", "-o", "newinstance,ptmxmode=0666", "devpts"], "dev/pts")
        self._mount_one(["-t", "tmpfs", "-o", "mode=1777", "tmpfs"], "dev/shm")
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        self._bind("/tmp/.X11-unix", "tmp/.X11-unix")

    def close(self):
        if self.path is not None:
            self._remove()
        if self.lock is not None:
            self.lock.close()
            self.lock = None

    def _remove(self):
        for where in reversed(self.mounts):
            if subprocess.run(["umount", where], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", where], capture_output=True)
        self.mounts = []
        still = mounted_under(self.path)
        if still:
            # Never removed while something of the machine is mounted in it.
            raise AssertionError(f"still mounted in the root: {still}")
        run(["rm", "-rf", "--one-file-system", self.path])
        self.path = None

    def chroot(self, *argv, timeout=900, user=None, env=None):
        prefix = ["chroot"] + ([f"--userspec={user}:{user}"] if user else []) + [self.path]
        base = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        base.update(proxy_env(self.proxies))
        return run(prefix + list(argv), timeout=timeout, env=dict(base, **(env or {})))

    def file(self, path):
        return os.path.join(self.path, path.lstrip("/"))


# ------------------------------------------------------------------ the case

class BareDebian(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("making a Debian root and installing into it take root")
        missing = missing_tools()
        if missing:
            self.skipTest("the bare Debian root needs: " + ", ".join(missing))
        if not BUILD or not os.path.exists(os.path.join(BUILD, "CPackConfig.cmake")):
            self.skipTest(f"no build folder with a package configuration: {BUILD!r}")
        self.work = tempfile.mkdtemp(prefix="kestrovane-bare-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.started = time.monotonic()

    def make_package(self):
        out = os.path.join(self.work, "deb")
        run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        debs = glob.glob(os.path.join(out, "kestrovane_*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out))
        return debs[0]

    def test_installs_plays_and_leaves_nothing_behind(self):
        deb = self.make_package()
        root = BareRoot()
        self.addCleanup(self.report_times, root)
        self.addCleanup(root.close)
        root.open()

        # Installed as a user would, with nothing it only recommends.
        shutil.copy(deb, root.file("/tmp"))
        started = time.monotonic()
        said = root.chroot("apt-get", "install", "-y", "--no-install-recommends",
                           "/tmp/" + os.path.basename(deb), timeout=1500)
        root.times["package installed with its Depends"] = time.monotonic() - started
        print(said[-1500:])
        status = root.chroot("dpkg-query", "-W", "-f=${Status}", "kestrovane")
        self.assertEqual(status, "install ok installed")
        listed = root.chroot("dpkg-query", "-L", "kestrovane").split("\n")
        files = [f for f in listed if f and os.path.isfile(root.file(f))]
        self.assertIn("/usr/bin/kestrovane", files)

        version = root.chroot("/usr/bin/kestrovane", "--version", user=USER)
        self.assertTrue(version.startswith("kestrovane "), version)

        # The font: Arial, as the form asks for it, is Liberation Sans here.
        matched = root.chroot("fc-match", "Arial", user=USER)
        print("fc-match Arial:", matched.strip(), "; sans-serif:", root.chroot("fc-match", "sans-serif").strip())
        self.assertIn('"Liberation Sans"', matched, "Arial does not resolve to Liberation Sans in the root")

        self.first_start_plays_a_clip(root)
        self.desktop_finds_the_player(root)

        root.chroot("apt-get", "remove", "-y", "kestrovane")
        left = [f for f in files if os.path.lexists(root.file(f))]
        self.assertEqual(left, [], "files of the package left behind by apt-get remove")
        self.assertEqual(self.dead_menu_entries(root), [], "menu entries left that start nothing")
        # A package without configuration files is forgotten at its removal;
        # dpkg purges what may be left all the same.
        root.chroot("dpkg", "--purge", "kestrovane")
        known = subprocess.run(["chroot", root.path, "dpkg-query", "-W", "kestrovane"], capture_output=True)
        self.assertNotEqual(known.returncode, 0, "dpkg still knows the package after purge")
        self.assertEqual(self.dead_menu_entries(root), [], "menu entries left after purge")

    def first_start_plays_a_clip(self, root):
        clip = e2e.make_clip(os.path.join(self.work, "first clip.mp4"), "video", 30, "red", size="320x240")
        inside = HOME + "/Videos/first clip.mp4"
        os.makedirs(os.path.dirname(root.file(inside)), exist_ok=True)
        shutil.copy(clip, root.file(inside))
        runtime = HOME + "/runtime"
        os.makedirs(root.file(runtime), mode=0o700, exist_ok=True)
        # The desktop folder a desktop session makes at the first login
        # (xdg-user-dirs): the first start puts its launcher there.
        os.makedirs(root.file(HOME + "/Desktop"), exist_ok=True)
        root.chroot("chown", "-R", f"{USER}:{USER}", HOME)

        with e2e.Desktop(self.work, panel=False) as desktop:
            env = {"DISPLAY": desktop.display, "HOME": HOME, "USER": USER, "XDG_RUNTIME_DIR": runtime,
                   "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "KESTROVANE_AO": "null"}
            log_path = os.path.join(self.work, "kestrovane.log")
            with open(log_path, "wb") as log:
                # Started from a shell in the home folder, as a new user would.
                program = subprocess.Popen(
                    [shutil.which("chroot"), f"--userspec={USER}:{USER}", root.path, "/bin/sh", "-c",
                     'cd "$HOME" && exec kestrovane "$1"', "sh", inside],
                    env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                    preexec_fn=e2e._die_with_parent)

            def output():
                with open(log_path, "rb") as f:
                    return f.read().decode(errors="replace")

            def alive():
                if program.poll() is not None:
                    raise AssertionError(f"the program ended with {program.returncode}:\n{output()}")
                return True

            try:
                box = e2e.wait_until(lambda: alive() and desktop.windows(name=DISCLAIMER), 60,
                                     what="the first start's disclaimer")[0]
                desktop.xdotool("windowactivate", "--sync", box, check=False)
                desktop.key("Return")
                # The clip's picture: a red area of most of the clip's size.
                e2e.wait_until(lambda: alive() and self.red_area(desktop), 60, interval=0.5,
                               what="the clip's picture on the screen")
                desktop.save_screenshot("bare-root-clip")
                alive()
            except AssertionError:
                desktop.save_screenshot("bare-root-failed")
                print(f"--- program output ---\n{output()}")
                raise
            finally:
                e2e._kill(program)

    # ----------------------------------------- what the desktop's tools do

    def viewer_env(self, desktop, **more):
        """The environment of the viewer's desktop session: no sound server,
        no session bus, no desktop named unless more names one."""
        env = {"DISPLAY": desktop.display, "HOME": HOME, "USER": USER, "XDG_RUNTIME_DIR": HOME + "/runtime",
               "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        env.update(more)
        return env

    def as_viewer(self, root, desktop, *argv, **more):
        """Starts argv in the root as the viewer in the session, its output
        going to a file (what it starts may outlive it and keep a pipe open)."""
        log = tempfile.NamedTemporaryFile(dir=self.work, prefix=os.path.basename(argv[0]) + "-", delete=False)
        self.addCleanup(log.close)
        process = subprocess.Popen([shutil.which("chroot"), f"--userspec={USER}:{USER}", root.path, *argv],
                                   env=self.viewer_env(desktop, **more), stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)
        process.said = lambda: open(log.name, "rb").read().decode(errors="replace")
        return process

    def run_as_viewer(self, root, desktop, *argv, **more):
        """Runs argv to its end as the viewer; what it said."""
        process = self.as_viewer(root, desktop, *argv, **more)
        try:
            process.wait(120)
        except subprocess.TimeoutExpired:
            e2e._kill(process)
        self.assertEqual(process.returncode, 0, f"{' '.join(argv)} ended with {process.returncode}:\n"
                         + process.said())
        return process.said()

    def start_player(self, root, desktop, log_name):
        """The player started by the viewer from a shell in the home folder."""
        log = open(os.path.join(self.work, log_name), "wb")
        self.addCleanup(log.close)
        return subprocess.Popen(
            [shutil.which("chroot"), f"--userspec={USER}:{USER}", root.path, "/bin/sh", "-c",
             'cd "$HOME" && exec kestrovane'], env=self.viewer_env(desktop), stdin=subprocess.DEVNULL,
            stdout=log, stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)

    @staticmethod
    def players(root):
        """{pid: (arguments, working folder inside the root)} of the players
        running in the root, however they were started."""
        found = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/root") != root.path:
                    continue
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
                cwd = os.readlink(f"/proc/{entry}/cwd")
            except OSError:
                continue
            if argv and os.path.basename(argv[0]) == "kestrovane":
                found[int(entry)] = (argv[1:], "/" + os.path.relpath(cwd, root.path).lstrip("./"))
        return found

    def stop_players(self, root):
        for pid in self.players(root):
            with contextlib.suppress(OSError):
                os.kill(pid, 15)
        e2e.wait_until(lambda: not self.players(root), 30, what="the players to end")

    def started_by(self, root, desktop, *argv, **more):
        """Runs a launching tool and returns what the player it started was
        given and where it runs, once it is there. The tool may wait for the
        player (xdg-open's own reading does) or not; one that ends with a
        failure before any player is there fails the case with what it said."""
        self.stop_players(root)
        tool = self.as_viewer(root, desktop, *argv, **more)

        def seen():
            found = list(self.players(root).values())
            if not found and tool.poll() not in (None, 0):
                raise AssertionError(f"{' '.join(argv)} ended with {tool.returncode} and started no player:\n"
                                     + tool.said())
            return found

        try:
            started = e2e.wait_until(seen, 60, what=f"the player started by {' '.join(argv)}")
        finally:
            self.stop_players(root)
            try:
                tool.wait(60)
            except subprocess.TimeoutExpired:
                e2e._kill(tool)
        return started[0]

    def later_start(self, root, desktop, log_name):
        """A start with the settings already there: its window comes up."""
        self.stop_players(root)
        program = self.start_player(root, desktop, log_name)
        window = e2e.wait_until(lambda: self.main_window(desktop, program), 60, what="the player's window")
        return program, window

    @staticmethod
    def main_window(desktop, program):
        if program.poll() is not None:
            raise AssertionError(f"the player ended with {program.returncode}")
        for window in desktop.windows(name="Brennick"):
            if desktop.geometry(window)[2] >= 300:
                return window
        return None

    def desktop_finds_the_player(self, root):
        # The tools of a desktop, as any desktop brings them.
        root.chroot("apt-get", "install", "-y", "--no-install-recommends", "libglib2.0-bin", "shared-mime-info",
                    "desktop-file-utils", "xdg-utils", "file", "dex", timeout=1500)
        clip = HOME + "/Videos/first clip.mp4"
        menu = root.file(HOME + "/.local/share/applications")
        cache = os.path.join(menu, "mimeinfo.cache")
        settings = root.file(START_UP + "/Kestrovane.ini")
        autostart = root.file(HOME + "/.config/autostart/Kestrovane.desktop")

        def cache_names_the_player():
            with contextlib.suppress(OSError), open(cache) as f:
                return "video/mp4=Kestrovane.desktop;" in f.read()
            return False

        with e2e.Desktop(self.work, panel=False) as desktop:
            try:
                # A later start, now that the tools are here, makes the cache
                # that the first start could not make.
                self.assertTrue(os.path.exists(settings))
                self.assertFalse(os.path.exists(cache))
                self.later_start(root, desktop, "later-start.log")
                e2e.wait_until(cache_names_the_player, 60, what="the menu's cache naming the player")
                self.check_openers(root, desktop, clip)

                # A first start with the tools there.
                self.stop_players(root)
                for path in (settings, cache, os.path.join(menu, "Kestrovane.desktop"),
                             root.file(HOME + "/Desktop/Kestrovane.desktop")):
                    os.unlink(path)
                program = self.start_player(root, desktop, "new-first-start.log")
                box = e2e.wait_until(lambda: program.poll() is None and desktop.windows(name=DISCLAIMER), 60,
                                     what="the first start's disclaimer")[0]
                desktop.xdotool("windowactivate", "--sync", box, check=False)
                desktop.key("Return")
                e2e.wait_until(cache_names_the_player, 60, what="the first start's cache naming the player")
                launcher = open(os.path.join(menu, "Kestrovane.desktop")).read()
                for line in ("GenericName=Media Player", "StartupNotify=true", "TryExec=/usr/bin/kestrovane",
                             f"Exec=/usr/bin/env -C {START_UP} /usr/bin/kestrovane %F"):
                    self.assertIn("\n" + line + "\n", launcher)
                installed = open(root.file("/usr/share/applications/Kestrovane.desktop")).read()
                for key in ("MimeType", "Keywords", "Categories"):
                    self.assertEqual(re.search(f"^{key}=.*$", launcher, re.M).group(0),
                                     re.search(f"^{key}=.*$", installed, re.M).group(0))
                self.run_as_viewer(root, desktop, "desktop-file-validate",
                                   HOME + "/.local/share/applications/Kestrovane.desktop")
                self.check_openers(root, desktop, clip)

                self.loop_comes_back_at_login(root, desktop, clip, settings, autostart)
            except AssertionError:
                desktop.save_screenshot("bare-root-desktop-failed")
                for name in ("later-start.log", "new-first-start.log", "login-item.log"):
                    with contextlib.suppress(OSError), open(os.path.join(self.work, name), "rb") as f:
                        print(f"--- {name} ---\n{f.read().decode(errors='replace')[-3000:]}")
                raise
            finally:
                for pid in self.players(root):
                    with contextlib.suppress(OSError):
                        os.kill(pid, 9)

    def check_openers(self, root, desktop, clip):
        said = self.run_as_viewer(root, desktop, "gio", "mime", "video/mp4")
        self.assertIn("Default application for \u201cvideo/mp4\u201d: Kestrovane.desktop", said)
        openers = [("gio", ["gio", "open"], {}),
                   ("xdg-open, no desktop named", ["xdg-open"], {}),
                   ("xdg-open under GNOME", ["xdg-open"], {"XDG_CURRENT_DESKTOP": "GNOME"})]
        for what, argv, more in openers:
            with self.subTest(opener=what):
                self.assertEqual(self.started_by(root, desktop, *argv, clip, **more), ([clip], START_UP))
        self.stop_players(root)

    def loop_comes_back_at_login(self, root, desktop, clip, settings, autostart):
        """"Start at Login" chosen from the menu; then, with AutoPlay and No
        Border at Start-up on, the session's start brings the loop back."""
        program, window = self.later_start(root, desktop, "login-item.log")
        self.assertFalse(os.path.exists(autostart), "nothing asked for the player at login yet")
        # The splash over, the hint shows: the window takes a right click.
        e2e.wait_until(lambda: e2e.hint_box(desktop, window), 60, interval=0.2, what="the right-click hint")
        for attempt in range(3):
            desktop.xdotool("windowactivate", "--sync", window, check=False)
            x, y, _, _ = desktop.geometry(window)
            desktop.click(x + 40, y + 40, button=3)
            try:
                e2e.wait_until(lambda: desktop.popups(), 5, what="the main menu")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        # Start-Up Options; its menu opens on its first item, AutoPlay, and
        # Start at Login is its fourth.
        desktop.key(*["Down"] * e2e.MENU["Start-Up Options"], "Right")
        time.sleep(0.3)
        desktop.key(*["Down"] * 3, "Return")
        e2e.wait_until(lambda: os.path.exists(autostart), 30, what="the autostart entry")
        self.stop_players(root)
        entry = open(autostart).read()
        self.assertIn(f"\nPath={START_UP}\n", entry)
        self.assertNotIn("%F", entry)
        self.run_as_viewer(root, desktop, "desktop-file-validate", HOME + "/.config/autostart/Kestrovane.desktop")

        # The loop: a playlist of the clip, AutoPlay and No Border at Start-up.
        with open(root.file(START_UP + "/loop.plt"), "w", newline="") as f:
            f.write(clip + "\r\n")
        with open(settings, newline="") as f:
            lines = f.read().split("\r\n")
        lines[0:3] = ["loop.plt", "true", "true"]
        with open(settings, "w", newline="") as f:
            f.write("\r\n".join(lines))
        root.chroot("chown", f"{USER}:{USER}", START_UP + "/loop.plt", START_UP + "/Kestrovane.ini")

        # What the session runs at login; the player stays on.
        self.stop_players(root)
        dex = self.as_viewer(root, desktop, "dex", "-a", "-v")
        started = e2e.wait_until(lambda: list(self.players(root).values()), 60, what="the player started by dex")
        dex.wait(60)
        print("dex -a:", dex.said().strip())
        self.assertEqual(started[0], ([], START_UP))
        # Full screen, the clip's picture over all of it, and no key pressed.
        e2e.wait_until(lambda: self.red_area(desktop, e2e.HEIGHT * 9 // 10), 60, interval=0.5,
                       what="the loop's picture over the screen")
        desktop.save_screenshot("bare-root-login")

    @staticmethod
    def red_area(desktop, height=110):
        box = desktop.screenshot().bounds(lambda r, g, b: r > 200 and g < 60 and b < 60, step=2)
        return box is not None and box[2] - box[0] >= 150 and box[3] - box[1] >= height

    def dead_menu_entries(self, root):
        """Launchers of the program in the menus and on the desktop of the root
        (system and user) that the desktop would show though their program is
        gone: one without TryExec, or whose TryExec names a program still there."""
        dead = []
        folders = ["/usr/share/applications", "/usr/local/share/applications",
                   HOME + "/.local/share/applications", HOME + "/Desktop"]
        for folder in folders:
            for path in glob.glob(os.path.join(root.file(folder), "*.desktop")):
                with open(path, errors="replace") as f:
                    text = f.read()
                if "kestrovane" not in text.lower():
                    continue
                try_exec = re.search(r"^TryExec=(.*)$", text, re.M)
                if try_exec is None or self.program_exists(root, try_exec.group(1).strip()):
                    dead.append(os.path.relpath(path, root.path))
        return dead

    @staticmethod
    def program_exists(root, name):
        candidates = [name] if name.startswith("/") else [f"{d}/{name}" for d in ("/usr/bin", "/bin", "/usr/local/bin")]
        return any(os.access(root.file(c), os.X_OK) for c in candidates)

    def report_times(self, root):
        for what, seconds in root.times.items():
            print(f"bare root: {what} in {seconds:.0f} s")
        print(f"bare root: the whole case in {time.monotonic() - self.started:.0f} s")


def main():
    # Everything mounted for the root lives in a namespace of its own.
    if os.environ.get(IN_NAMESPACE) != "1" and os.geteuid() == 0 and shutil.which("unshare"):
        os.environ[IN_NAMESPACE] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable, "-B",
                              os.path.abspath(__file__), *sys.argv[1:]])
    e2e.run_cases(sys.argv[:1])


if __name__ == "__main__":
    main()
