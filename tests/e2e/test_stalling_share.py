"""A share that stalls while the program plays from it, as a NAS or a USB
disk does, and answers again: the program never waits on it and never
leaves anything of it behind. A clip whose share stalls while it opens or
while it plays is given up and the list goes on; when the share answers
again the program lives on, its threads and memory are back where they
were and the list plays on, the entry of the share with it. Round after
round of a share that never answers, the threads do not grow. While an
opening stalls, the keys and the menu act at once. A share slowed to just
above a clip's bit rate is slow, not stuck: the clip plays to its end.

The share is a FUSE file system of the test's own (kestrovane_share.py),
mounted in a mount namespace of the test's own."""

import os
import re
import subprocess
import time

import kestrovane_e2e as e2e
import kestrovane_share as share

PROMPT = 1.0    # what the window is given to answer a key or a click
# The longest the window's thread may go without answering while an opening
# stalls, as it measures itself; room for a loaded machine's own pauses.
WINDOW_HELD_MS = 500
SLACK = 0.5     # what the harness's own tools may add to that on a loaded machine
GIVE_UP = 60    # ample for the program to give up an entry whose share stalls
ALIVE = 10      # how long after the share answers again the program is watched
# Back where they were: threads exactly so but for a few that come and go
# with the work of the moment; memory within a generous margin (Mesa's
# software OpenGL grows its caches over the first changes).
THREADS_MARGIN = 3
MEMORY_MARGIN_KIB = 48 * 1024
MEMORY_FACTOR = 1.25

_SKIP = None


def setUpModule():
    global _SKIP
    _SKIP = share.why_no_share()


def busy_clip(path, seconds, colour="blue"):
    """A clip with video and sound whose picture is busy (moving noise over
    a test pattern), so that its data is spread over the whole file and
    reading it takes its time; its index at the front, as players write
    files for streaming."""
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=s=320x240:r=25:d={seconds},noise=alls=40:allf=t,"
                                         f"drawbox=w=40:h=40:c={colour}:t=fill",
                    "-f", "lavfi", "-i", f"sine=f=330:d={seconds}",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "1500k",
                    "-c:a", "aac", "-movflags", "+faststart", "-shortest", path], check=True, timeout=120)
    return path


# A clip whose bit rate varies as a real one's does: calm blue, half a second
# of very detailed pictures from SLOW_DENSE_AT s that take several seconds to
# come at the share's pace, and lime from SLOW_LIME_AT s to its end, the sign
# that it played to there.
SLOW_SECONDS = 12
SLOW_DENSE_AT = 4
SLOW_LIME_AT = 10
LIME = (0, 255, 0)


def uneven_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", f"color=c=blue:s=640x480:r=25:d={SLOW_SECONDS},format=yuv420p,"
                                         f"noise=alls=100:allf=t+u:enable='between(t,{SLOW_DENSE_AT},"
                                         f"{SLOW_DENSE_AT + 0.5})',drawbox=c=lime:t=fill:enable='gte(t,{SLOW_LIME_AT})'",
                    "-f", "lavfi", "-i", f"sine=f=330:d={SLOW_SECONDS}",
                    "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "1000", "-c:a", "aac", "-b:a", "96k",
                    "-movflags", "+faststart", "-shortest", path], check=True, timeout=120)
    return path


class StallingShare(e2e.Case):
    def setUp(self):
        if _SKIP:
            share.cannot_run(_SKIP)
        super().setUp()
        # The share's files live among the media, whose openings the harness
        # watches: the share opens its own file each time the program opens
        # one of the share's.
        self.source = os.path.join(self.media, "share")
        self.mnt = os.path.join(self.root, "share")
        os.makedirs(self.source)
        os.makedirs(self.mnt)
        self.fs = None
        self.figures = None

    def mount(self, *calls):
        self.fs = share.HangingFs(self.source, self.mnt, calls)
        self.addCleanup(self.fs.close)

    def start_list(self, entries):
        list_path = os.path.join(self.folder, "share.plt")
        with open(list_path, "wb") as f:
            f.write(e2e.crlf(entries))
        self.write_settings([list_path, "false", "false", "false", "none", "none"])
        program = self.start_after_splash(env={"QT_LOGGING_RULES": "kestrovane.*=true"})
        self.figures = share.ProcessFigures(program.process)
        self.addCleanup(self.figures.stop)
        return program

    # -- what the checks wait on
    def assert_alive(self, when):
        if self.program.process.poll() is not None:
            raise AssertionError(f"the program ended {when}, with {self.program.process.returncode}\n"
                                 f"{self.program.crash_report()}")

    def opened_in_order(self, names, since):
        """The times at which names were opened, in this order, since the
        time given (other openings may come between); None until they were."""
        times = []
        for at, name in list(self.program.opens):
            if at >= since and name == names[len(times)]:
                times.append(at)
                if len(times) == len(names):
                    return times
        return None

    def wait_opened(self, names, since, timeout, when):
        def opened():
            self.assert_alive(when)
            return self.opened_in_order(names, since)
        try:
            return e2e.wait_until(opened, timeout, interval=0.05, what=f"{' then '.join(names)} to be opened {when}")
        except AssertionError as error:
            if "timed out" not in str(error):
                raise
            raise AssertionError(f"{error} (opened: {self.program.open_names()})") from None

    def wait_ended(self, name, times, what):
        """Waits until the program has said times over that its play of the
        clip name ended. A clip with video has the next one opened before
        it ends, so an opening seen does not yet mean the next entry is the
        one playing."""
        pattern = re.compile(r"play of \S*/" + re.escape(name) + " ended")
        e2e.wait_until(lambda: self.assert_alive(what) or len(pattern.findall(self.program.log())) >= times,
                       30, interval=0.05, what=f"{name} to end {what}")

    def notices(self):
        """The notices given so far (a notice given while a list plays goes
        by itself, so the log is where they are all found)."""
        return e2e.logged_notices(self.program.log())

    # -- the window's answers
    def assert_menu_opens(self):
        found, took = self.open_menu_timed(PROMPT + 10)
        self.assertTrue(found, "the menu did not open")
        self.assertLess(took, PROMPT + SLACK, f"the menu took {took:.2f} s to open while the opening stalled")
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.popups(), 5, what="the menu to close")

    def assert_key_opens(self, key, name, what):
        """key makes the program open the clip name within a second."""
        self.program.focus()
        started = time.monotonic()
        self.desktop.key(key)
        at = self.wait_opened([name], started, PROMPT + 20, f"after {what}")[0]
        self.assertLess(at - started, PROMPT + SLACK, f"{what} took {at - started:.2f} s while the opening stalled")

    def stall_again(self):
        """Lets the share's held call go (the program is no longer waiting
        on it), and holds what comes next."""
        self.fs.release()
        self.fs.wait_let_go()
        self.fs.hold()

    # -- the cases
    def check_stall_and_recovery(self):
        """A list of a local clip with video, a clip of the share and a local
        sound clip plays a round as it should; the next time, the share's
        clip stalls (where the share holds its calls), is given up and the list goes on; then
        the share answers again. The program lives on, its threads and
        memory come back to where they were in the first round, and the
        list plays on from the share too."""
        first = self.clip("first.mp4", "video", 2, "lime")
        after = self.clip("after.wav", "sound", 1)
        program = self.start_list([first, os.path.join(self.mnt, "remote.mp4"), after])
        round_names = ["first.mp4", "remote.mp4", "after.wav"]
        program.press("p")
        first_round = self.wait_opened(round_names, 0, 90, "in the first round")
        before = self.figures.most(first_round[0], first_round[2])

        # From the next time it is read, the share stalls.
        self.fs.hold()
        self.fs.wait_held(60)
        held = time.monotonic()
        self.wait_opened(["after.wav"], held, GIVE_UP, "after the share stalled")
        self.fs.release()
        answered = time.monotonic()

        e2e.wait_until(lambda: self.assert_alive("after the share answered again") or
                       time.monotonic() - answered >= ALIVE, ALIVE + 5, interval=0.1,
                       what=f"{ALIVE} s after the share answered again")
        self.assert_alive(f"within {ALIVE} s of the share answering again")

        # The list plays on, the share's clip among it.
        later = self.wait_opened(round_names, answered + ALIVE, 90, "after the share answered again")
        now = self.figures.most(later[0], later[2])
        self.assert_alive("in the round after the share answered again")
        self.assertLessEqual(now[0], before[0] + THREADS_MARGIN,
                             f"threads: {before[0]} in the first round, {now[0]} after the stall")
        self.assertLessEqual(now[1], before[1] * MEMORY_FACTOR + MEMORY_MARGIN_KIB,
                             f"resident memory: {before[1]} KiB in the first round, {now[1]} KiB after the stall")

    def test_a_share_that_stalls_while_a_clip_opens_and_answers_again(self):
        busy_clip(os.path.join(self.source, "remote.mp4"), 4)
        # Its first bytes come, then nothing: the share went away while
        # the clip was being opened.
        self.mount("read-from:4096")
        self.check_stall_and_recovery()

    def test_a_share_that_stalls_while_a_clip_plays_and_answers_again(self):
        remote = busy_clip(os.path.join(self.source, "remote.mp4"), 8)
        # Half of it comes, then nothing: the share went away during the play.
        middle = os.path.getsize(remote) // 2
        self.mount(f"read-from:{middle}")
        self.check_stall_and_recovery()

    def test_rounds_of_a_list_with_an_entry_whose_share_never_answers(self):
        """Round after round, the entry whose share stalled for good is given
        up (at once, once one of its reads is known to wait) and the list
        goes on; the program's threads do not grow from round to round."""
        busy_clip(os.path.join(self.source, "remote.mp4"), 3)
        self.mount("read-from:4096")
        first = self.clip("first.mp4", "video", 1, "lime")
        after = self.clip("after.wav", "sound", 1)
        program = self.start_list([first, os.path.join(self.mnt, "remote.mp4"), after])
        self.fs.hold()
        program.press("p")
        rounds = 5
        ends = []   # when each round's last entry was opened
        since = 0
        for number in range(1, rounds + 1):
            at = self.wait_opened(["first.mp4", "after.wav"], since, GIVE_UP + 30, f"in round {number}")
            ends.append(at[1])
            since = at[1]
        # A round is looked at from one opening of the last entry to the next.
        seen = [self.figures.most(ends[i], ends[i + 1]) for i in range(rounds - 1)]
        threads = [threads for threads, _ in seen]
        self.assertTrue(self.fs.held, "the share was never waited on")
        self.assertLessEqual(threads[-1], threads[0] + 2,
                             f"threads grew round after round: {threads} "
                             f"(resident KiB: {[rss for _, rss in seen]})")

    def test_a_share_just_faster_than_the_clip_plays_it_to_its_end(self):
        """A share whose data comes a quarter faster than the clip's own bit
        rate, a little at a time: where the clip's data is dense the play
        waits for it, and goes on; the clip is neither given up nor blamed
        on the sound output (no notice), and is seen to its end."""
        remote = uneven_clip(os.path.join(self.source, "remote.mp4"))
        rate = int(os.path.getsize(remote) / SLOW_SECONDS * 1.25)
        self.mount(f"rate:{rate}")
        self.clip("after.wav", "sound", 1)
        program = self.start_list([os.path.join(self.mnt, "remote.mp4"), os.path.join(self.media, "after.wav")])
        program.press("p")
        started = self.wait_opened(["remote.mp4"], 0, 30, "at P")[0]
        seen_end = []

        def played_through():
            self.assert_alive("while the slow share's clip played")
            if self.notices():
                raise AssertionError("a notice came while the slow share's clip played: it was given up")
            if not seen_end:
                x, y, w, h = self.desktop.geometry(program.window)
                if e2e.near(self.desktop.screenshot().pixel(x + w // 2, y + h // 4), LIME, 70):
                    seen_end.append(time.monotonic())
            return re.search(r"play of \S*/remote\.mp4 ended", program.log())

        e2e.wait_until(played_through, 120, interval=0.1, what="the entry after the slow share's clip")
        self.assertTrue(seen_end, "the clip's last seconds were never shown" +
                        (": it was given up, with a notice" if self.notices() else ""))

    def test_keys_and_menu_while_an_opening_stalls(self):
        """While a clip of the share stalls in its opening (after a clip with
        video): the menu opens, N plays the next entry, S then P play the
        entry after the stalled one, and Esc ends the program, each at
        once."""
        busy_clip(os.path.join(self.source, "remote.mp4"), 3)
        self.mount("read-from:4096")
        first = self.clip("first.mp4", "video", 1, "lime")
        self.clip("local.wav", "sound", 30)
        program = self.start_list([first, os.path.join(self.mnt, "remote.mp4"), os.path.join(self.media, "local.wav")])
        self.fs.hold()
        _, since = program.window_holds()
        program.press("p")
        self.fs.wait_held(30)
        self.wait_ended("first.mp4", 1, "in the first round")
        self.assert_menu_opens()
        self.assert_key_opens("n", "local.wav", "N")

        # Round to the share's clip again: N from the long clip.
        self.stall_again()
        program.press("n")
        self.fs.wait_held(30)
        self.wait_ended("first.mp4", 2, "in the second round")
        program.focus()
        self.desktop.key("s")
        self.assert_key_opens("p", "local.wav", "S then P")

        self.stall_again()
        program.press("n")
        self.fs.wait_held(30)
        program.focus()
        started = time.monotonic()
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.windows(name=e2e.WINDOW_TITLE, pid=program.process.pid),
                       PROMPT + 20, interval=0.02, what="the window to go on Esc")
        took = time.monotonic() - started
        self.assertLess(took, PROMPT + SLACK, f"Esc took {took:.2f} s while the opening stalled")
        # Measured on the window's thread itself, not only that each key
        # worked in the end: it never waited on the stalled opening (the
        # file-system bound is 4 s).
        holds, _ = program.window_holds(since)
        print(f"the window's thread went without answering for {holds} ms over 100 ms")
        self.assertLess(max(holds, default=0), WINDOW_HELD_MS, f"the window's thread was held: {holds} ms")
        self.fs.release()
        self.assertEqual(program.wait_exit(20), 0)


if __name__ == "__main__":
    e2e.main()
