#!/usr/bin/python3
"""Runs a command (the media tests) against a real audio server started for
it, with a null sink: a private PulseAudio server, or a private PipeWire
(with its session manager and its PulseAudio layer). The audio output is
the one named (so that a server that cannot be reached fails instead of
falling back to no sound): mpv's pulse output by default; through PipeWire
also its pipewire output. With --display, also in a virtual X server (Xvfb
and a window manager), so that video goes through the real OpenGL output
instead of none. Everything started is stopped at the end.

Usage: with_audio_server.py [--display] [--server pulseaudio|pipewire]
                            [--ao pulse|pipewire] COMMAND [ARG...]

A command still running after KESTROVANE_STALL_SECONDS (default 800, under
the test's own time limit) is taken for stuck: the stacks of all its threads
are printed (gdb), and the end of the audio server's log, before it is
killed, so that the run says where it hung. A command that a signal ends
leaves its core (no size limit), and the stacks of its threads in it are
printed; the core is kept in KESTROVANE_CORES when that names a folder. An
audio server that ended during the run fails it, with the end of its log.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402


def run(args, env, audio):
    limit = float(os.environ.get("KESTROVANE_STALL_SECONDS", "800"))
    process = subprocess.Popen(args, env=env, preexec_fn=e2e.allow_core_dumps)
    crashes = e2e.CrashWatch(process, shutil.which(args[0]) or args[0], os.environ.get("KESTROVANE_CORES") or None)
    try:
        code = process.wait(limit)
    except subprocess.TimeoutExpired:
        print(f"with_audio_server: still running after {limit:.0f} s; the stacks of its threads:", flush=True)
        if shutil.which("gdb"):
            gdb = ["gdb", "-p", str(process.pid), "-batch", "-nx"]
            for command in ("set pagination off", "set debuginfod enabled off", "thread apply all bt"):
                gdb += ["-ex", command]
            subprocess.run(gdb, stdin=subprocess.DEVNULL, timeout=120)
        print(f"with_audio_server: the audio server's log ends:\n{audio.logs()}", flush=True)
        process.kill()
        process.wait()
        return 1
    crash = crashes.report()
    if crash:
        print(f"with_audio_server: {crash}", flush=True)
        print(f"with_audio_server: the audio server's log ends:\n{audio.logs()}", flush=True)
        return code or 1
    ended = audio.ended()
    if ended:
        print(f"with_audio_server: the audio server ended during the run: {'; '.join(ended)}\n{audio.logs()}",
              flush=True)
        return code or 1
    return code


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--server", choices=sorted(e2e.AUDIO_SERVERS), default="pulseaudio")
    parser.add_argument("--ao", choices=("pulse", "pipewire"), default="pulse")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.command:
        raise SystemExit(__doc__)
    server = e2e.AUDIO_SERVERS[options.server]
    if options.ao not in server.outputs:
        raise SystemExit(f"mpv's {options.ao} output does not play through {server.name}")
    root = tempfile.mkdtemp(prefix="kestrovane-audio-")
    try:
        with server(root) as audio:
            env = dict(os.environ)
            env.update(audio.env())
            env["KESTROVANE_AO"] = options.ao
            print(f"with_audio_server: through {audio.name}, mpv's {options.ao} output", flush=True)
            if not options.display:
                env["QT_QPA_PLATFORM"] = "offscreen"
                return run(options.command, env, audio)
            with e2e.Desktop(root, panel=False) as desktop:
                env["DISPLAY"] = desktop.display
                env["QT_QPA_PLATFORM"] = "xcb"
                # Under the leak checker, Mesa's driver stays loaded to the end,
                # so that what it keeps is told apart by its name (lsan.supp);
                # a case may preload a stand-in of its own (KESTROVANE_PRELOAD).
                preload = [os.environ.get(name, "") for name in ("E2E_KEEP_GL_DRIVER", "KESTROVANE_PRELOAD")]
                if any(preload):
                    env["LD_PRELOAD"] = ":".join(path for path in preload if path)
                return run(options.command, env, audio)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
