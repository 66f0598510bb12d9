#!/usr/bin/python3
"""Runs a command (the media tests) against a real audio server started for
it: a private PulseAudio server with a null sink, the audio output left to the
PulseAudio output named (so that a server that cannot be reached fails
instead of falling back to no sound). With --display, also in a virtual X server (Xvfb
and a window manager), so that video goes through the real OpenGL output
instead of none. Everything started is stopped at the end.

Usage: with_audio_server.py [--display] COMMAND [ARG...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402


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
                return subprocess.run(args, env=env).returncode
            with e2e.Desktop(root, panel=False) as desktop:
                env["DISPLAY"] = desktop.display
                env["QT_QPA_PLATFORM"] = "xcb"
                # Under the leak checker, Mesa's driver stays loaded to the end,
                # so that what it keeps is told apart by its name (lsan.supp).
                if os.environ.get("E2E_KEEP_GL_DRIVER"):
                    env["LD_PRELOAD"] = os.environ["E2E_KEEP_GL_DRIVER"]
                return subprocess.run(args, env=env).returncode
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
