"""What installs the packages a build, the package or the tests take
(need_packages in scripts/deps.sh, used by scripts/package and scripts/test)
waits while another apt holds the package database, as a desktop's update
check does just after it starts, instead of stopping at once.

The case holds dpkg's frontend lock as apt does, asks need_packages for a
package it believes missing (dpkg-query stands in to say so; the package is
installed and at its newest, so apt installs nothing), lets the lock go once
apt has tried to take it, and expects the install to have waited and passed.

Skipped (failed under CI) where it cannot run: not root, or no apt.
"""

import contextlib
import fcntl
import os
import shutil
import subprocess
import tempfile
import unittest

import kestrovane_e2e as e2e

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LOCK_FOLDER = "/var/lib/dpkg"
LOCK = os.path.join(LOCK_FOLDER, "lock-frontend")


def newest_installed():
    """A package installed here at the version apt would install: asking for
    it changes nothing."""
    for package in ("dpkg", "bash", "coreutils", "tar"):
        policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
        fields = dict(line.strip().split(":", 1) for line in policy.splitlines()[1:3] if ":" in line)
        installed, candidate = fields.get("Installed", "").strip(), fields.get("Candidate", "").strip()
        if installed and installed == candidate and installed != "(none)":
            return package
    return None


class LockWait(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("apt's lock is taken as root")
        missing = [tool for tool in ("apt-get", "apt-cache", "bash") if shutil.which(tool) is None]
        if missing:
            self.skipTest("waiting for apt's lock needs: " + ", ".join(missing))

    def hold_lock(self):
        """dpkg's frontend lock, held as apt holds it (an fcntl lock); waits
        for another apt that holds it now."""
        fd = os.open(LOCK, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o640)
        e2e.wait_until(lambda: self.try_lock(fd), 900, interval=1, what="apt's lock, held by another apt")
        return fd

    @staticmethod
    def try_lock(fd):
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except OSError:
            return False

    def test_an_install_waits_for_the_lock(self):
        package = newest_installed()
        self.assertIsNotNone(package, "no package here is at the version apt would install")
        stand_in = tempfile.mkdtemp(prefix="kestrovane-lock-")
        self.addCleanup(shutil.rmtree, stand_in, True)
        # Every package is said to be missing: need_packages asks apt for it.
        with open(os.path.join(stand_in, "dpkg-query"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(stand_in, "dpkg-query"), 0o755)
        env = dict(os.environ, PATH=stand_in + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                   DEBIAN_FRONTEND="noninteractive")

        watch = e2e.OpenWatch(LOCK_FOLDER)
        self.addCleanup(watch.close)
        fd = self.hold_lock()
        held = True
        try:
            install = subprocess.Popen(
                ["bash", "-c", 'source "$1/scripts/deps.sh" && need_packages "$2"', "bash", SOURCE, package],
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            # apt opens the lock to take it; it has tried once it opened it.
            e2e.wait_until(lambda: "lock-frontend" in watch.names(0.2) or install.poll() is not None, 600,
                           what="apt to try the lock")
            # A try made and refused ends apt at once, unless it waits: it is
            # given two seconds to end before the lock goes.
            with contextlib.suppress(subprocess.TimeoutExpired):
                install.wait(2)
            if install.poll() is not None:
                self.fail("apt stopped while the lock was held:\n" + install.stdout.read().decode(errors="replace"))
            os.close(fd)
            held = False
            output = install.communicate(timeout=900)[0].decode(errors="replace")
            self.assertEqual(install.returncode, 0, output)
        finally:
            if held:
                os.close(fd)


if __name__ == "__main__":
    e2e.run_cases()
