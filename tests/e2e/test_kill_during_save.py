"""A loop of saves of the settings file and a playlist, killed with SIGKILL at
random points, always leaves each file whole, of the old generation or the
new; the temporaries the kills left are removed at the program's next start."""

import os
import random
import signal
import subprocess
import time

import kestrovane_e2e as e2e

SAVE_LOOP = os.environ.get("KESTROVANE_SAVE_LOOP", "")
KILLS = int(os.environ.get("E2E_KILLS", "150"))


def settings_of(folder, generation):
    return e2e.crlf([folder + "/list.plt", "false", "false", "false", f"gen={generation}", "none"])


def playlist_of(generation):
    entries = [f"gen={generation}"]
    entries += [f"/media/clip-{generation}-{i}.wav" for i in range(1000 + generation % 500)]
    return e2e.crlf(entries)


def generation_in(data, line):
    """The generation named by the given line of data, or None."""
    lines = data.split(b"\r\n")
    if len(lines) <= line or not lines[line].startswith(b"gen="):
        return None
    try:
        return int(lines[line][4:])
    except ValueError:
        return None


class KillDuringSave(e2e.Case):
    panel = False

    def check_whole(self, seen, first):
        ini = self.read("Kestrovane.ini")
        plt = self.read("list.plt")
        g_ini = generation_in(ini, 4)
        g_plt = generation_in(plt, 0)
        self.assertIsNotNone(g_ini, f"torn settings file: {ini[:200]!r}")
        self.assertIsNotNone(g_plt, f"torn playlist: {plt[:200]!r}")
        self.assertEqual(ini, settings_of(self.folder, g_ini), "settings file not whole")
        self.assertEqual(plt, playlist_of(g_plt), "playlist not whole")
        # The file it had, or one this saver wrote: never an older one.
        self.assertTrue(g_ini == seen[0] or g_ini >= first, (g_ini, seen, first))
        self.assertTrue(g_plt == seen[1] or g_plt >= first, (g_plt, seen, first))
        return g_ini, g_plt

    def test_files_stay_whole_and_strays_go_at_next_start(self):
        self.assertTrue(os.access(SAVE_LOOP, os.X_OK), SAVE_LOOP)
        seen = (0, 0)
        first = 0
        for kill in range(KILLS):
            first = max(seen) + 1 if kill else 0
            saver = subprocess.Popen([SAVE_LOOP, self.folder, str(first)], stdout=subprocess.PIPE,
                                     preexec_fn=e2e._die_with_parent)
            if kill == 0:
                self.assertEqual(saver.stdout.readline(), b"ready\n")
            else:
                # Let it get anywhere: before, inside or between saves.
                time.sleep(random.uniform(0.0, 0.06))
            saver.kill()
            saver.wait()
            saver.stdout.close()
            self.assertEqual(saver.returncode, -signal.SIGKILL)
            seen = self.check_whole(seen, first)

        strays = [name for name in os.listdir(self.folder) if ".kvsave-" in name]
        # Strays are only taken once they have been left alone for a while.
        old = time.time() - 3600
        for name in strays:
            os.utime(self.path(name), (old, old))
        before = (self.read("Kestrovane.ini"), self.read("list.plt"))

        program = self.start(watch_media=False)
        program.main_window()
        self.assertEqual([name for name in os.listdir(self.folder) if ".kvsave-" in name], [],
                         f"temporaries left after the start ({len(strays)} before)")
        self.assertEqual((self.read("Kestrovane.ini"), self.read("list.plt")), before)
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)
        print(f"{KILLS} kills, {len(strays)} temporaries left by them, generation reached {max(seen)}")


if __name__ == "__main__":
    e2e.main()
