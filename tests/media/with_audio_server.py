#!/usr/bin/python3
"""Runs a command (the media tests) against a real audio server started for
it: a private PulseAudio server with a null sink, the audio output left to the
PulseAudio output named (so that a server that cannot be reached fails
instead of falling back to no sound). With --display, also in a virtual X server (Xvfb
and a window manager), so that video goes through the real OpenGL output
instead of none. Everything started is stopped at the end.

Usage: with_audio_server.py [--display] COMMAND [ARG...]

A command still running after KESTROVANE_STALL_SECONDS (default 800, under
the test's own time limit) is taken for stuck: the stacks of all its threads
are printed (gdb), and the end of the audio server's log, before it is
killed, so that the run says where it hung.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402


def run(args, env, audio):
    limit = float(os.environ.get("KESTROVANE_STALL_SECONDS", "800"))
    process = subprocess.Popen(args, env=env)
    try:
        return process.wait(limit)
    except subprocess.TimeoutExpired:
        print(f"with_audio_server: still running after {limit:.0f} s; the stacks of its threads:", flush=True)
        if shutil.which("gdb"):
            gdb = ["gdb", "-p", str(process.pid), "-batch", "-nx"]
            for command in ("set pagination off", "set debuginfod enabled off", "thread apply all bt"):
                gdb += ["-ex", command]
            subprocess.run(gdb, stdin=subprocess.DEVNULL, timeout=120)
        log = os.path.join(audio.folder, "pulseaudio.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                print("with_audio_server: the audio server's log ends:\n" + "".join(f.readlines()[-40:]), flush=True)
        process.kill()
        process.wait()
        return 1


def main():
    args = sys.argv[1:]
    display = bool(args) and args[0] == "--display"
    if display:
        args = args[1:]
    if not args:
        raise SystemExit(__doc__)
    root = tempfile.mkdtemp(prefix="kestrovane-audio-")
    try:
        with e2e.AudioServer(root) as audio:
            env = dict(os.environ)
            env.update(audio.env())
            env["KESTROVANE_AO"] = "pulse"
            if not display:
                env["QT_QPA_PLATFORM"] = "offscreen"
                return run(args, env, audio)
            with e2e.Desktop(root, panel=False) as desktop:
                env["DISPLAY"] = desktop.display
                env["QT_QPA_PLATFORM"] = "xcb"
                # Under the leak checker, Mesa's driver stays loaded to the end,
                # so that what it keeps is told apart by its name (lsan.supp);
                # a case may preload a stand-in of its own (KESTROVANE_PRELOAD).
                preload = [os.environ.get(name, "") for name in ("E2E_KEEP_GL_DRIVER", "KESTROVANE_PRELOAD")]
                if any(preload):
                    env["LD_PRELOAD"] = ":".join(path for path in preload if path)
                return run(args, env, audio)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
