"""Video changes as the viewer sees them, in a real window: from one clip to
the next there is no frame of neither clip, whatever their formats; a
one-entry list of a clip whose frames carry their number shows every number
in order at its seam; and the window stays black while a sound between two
videos plays. Watched by recording the window (ffmpeg's x11grab) at 50
frames a second; ffmpeg keeps the recording at that rate, so that a frame
counts 20 ms even when the recorder falls behind. Through a sound server,
the sound goes on across a change of video clips, each clip's heard to its
end: heard on the monitor of its null sink."""

import os
import time

import kestrovane_e2e as e2e
from kestrovane_screen import FPS, Patch, Strip, encode, make_numbered, number
from kestrovane_sound import SinkRecording, changes_heard, median

H264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"]
MPEG1 = ["-c:v", "mpeg1video", "-q:v", "2", "-an", "-f", "mpeg"]
# PCM sound, which begins and ends with no silence of an encoder's own.
MPEG4_PCM = ["-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"]
# A WebM clip's last frame has no length of its own, and mpv tells of its
# end as it hands its last sound to the output, well before that is heard.
VP8_OPUS = ["-c:v", "libvpx", "-b:v", "1M", "-c:a", "libopus"]
BITS = 5  # a frame's number, in as many bands across the picture
FRAME_MS = 1000 / FPS
SOUND_SECONDS = 1.2


def runs_of(labels):
    """The labels in runs: [label, how many in a row], in order."""
    runs = []
    for label in labels:
        if not runs or runs[-1][0] != label:
            runs.append([label, 0])
        runs[-1][1] += 1
    return runs


class Seamless(e2e.Case):
    def play_list(self, clips):
        self.write("list.plt", e2e.crlf(clips))
        # Playing at the start, framed.
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        program = self.start()
        e2e.wait_until(lambda: program.opens, 30, what="the first clip to open")
        return program, self.desktop.geometry(program.main_window())

    def test_two_formats_change_with_no_frame_of_neither(self):
        # H.264 with sound at 25 fps, 16:9; MPEG-1 without sound at 30 fps,
        # 4:3: both the decoder and the black bars change.
        red = encode(os.path.join(self.media, "red.mp4"), "color=c=red", H264, 1.5, 25, "640x360", tone=440)
        blue = encode(os.path.join(self.media, "blue.mpg"), "color=c=blue", MPEG1, 1.5, 30, "480x360")
        program, (x, y, w, h) = self.play_list([red, blue])
        time.sleep(1.0)  # past the first picture
        strip = Strip(self.desktop, x + w // 2 - 8, y + h // 2, 16)
        try:
            program.wait_opens(6, 60)
            time.sleep(0.5)
        finally:
            strip.stop()

        def kind(row):
            r, g, b = [sum(p[c] for p in row) / len(row) for c in range(3)]
            if r > 180 and g < 80 and b < 80:
                return "red"
            if b > 180 and r < 80 and g < 80:
                return "blue"
            return f"neither ({r:.0f}, {g:.0f}, {b:.0f})"

        runs = runs_of(kind(row) for row in strip.rows())
        neither = [run for run in runs if run[0].startswith("neither")]
        self.assertGreaterEqual(len([run for run in runs if run[0] in ("red", "blue")]), 5, runs)
        self.assertEqual(neither, [], f"frames of neither clip at a change (runs of colour and length): {runs}")

    def test_a_sound_between_videos_keeps_the_window_black_while_it_plays(self):
        red = encode(os.path.join(self.media, "red.mp4"), "color=c=red", H264, 1.0, 25, "640x360", tone=440)
        tone = self.clip("tone.wav", "sound", SOUND_SECONDS)
        # A clip with sound that opens at once: mpv has its first frame while
        # the sound before it still plays.
        blue = encode(os.path.join(self.media, "blue.mp4"), "color=c=blue", H264, 1.0, 30, "480x360", tone=660)
        program, (x, y, w, h) = self.play_list([red, tone, blue])
        time.sleep(1.0)
        # Above the window's own line of text in its middle, inside both
        # pictures.
        patch = Patch(self.desktop, x + w // 2 - 8, y + h // 4)
        try:
            # The list comes round three times in 10 s (3.2 s a round).
            time.sleep(10)
        finally:
            patch.stop()
        self.assertIsNone(program.process.poll())

        runs = runs_of(patch.labels([(255, 0, 0), (0, 0, 255), (0, 0, 0)]))
        # The black between the red clip and the blue one, in ms.
        blacks = [black * FRAME_MS for (a, _), (b, black), (c, _) in zip(runs, runs[1:], runs[2:])
                  if (a, b, c) == (0, 2, 1)]
        self.assertGreaterEqual(len(blacks), 2, runs)
        sound = SOUND_SECONDS * 1000
        for black in blacks:
            told = f"black {black:.0f} ms for {sound:.0f} ms of sound (runs of colour and length): {runs}"
            # The next clip's first picture never comes while the sound still
            # plays (mpv has it a few hundred ms before).
            self.assertGreaterEqual(black, sound - 2 * FRAME_MS - 80, told)
            self.assertLess(black, sound + 1000, told)

    def test_a_numbered_loop_shows_every_frame_in_order_at_its_seam(self):
        # Each frame shows its number in BITS bands, each grey (0) or white
        # (1). A WebM clip's last frame has no length in the file: mpv tells
        # of the end while that frame still waits for its time.
        frames, rate = 20, 10
        for name in ("numbered.mp4", "numbered.webm"):
            with self.subTest(name):
                clip = make_numbered(os.path.join(self.media, name), frames, rate, "320x180", BITS)
                program, (x, y, w, h) = self.play_list([clip])
                time.sleep(1.0)
                strip = Strip(self.desktop, x, y + h // 2, w)
                try:
                    # Three seams.
                    program.wait_opens(4, 60)
                    time.sleep(1.0)
                finally:
                    strip.stop()
                    program.stop()

                shown = [n for n, _ in runs_of(number(row, BITS) for row in strip.rows())]
                self.assertNotIn(None, shown, f"a frame of no picture: {shown}")
                seams = 0
                for a, b in zip(shown, shown[1:]):
                    if (a, b) == (frames - 1, 0):
                        seams += 1
                    else:
                        self.assertEqual(b, a + 1, f"out of order between {a} and {b}: {shown}")
                self.assertGreaterEqual(seams, 2, shown)


class SeamlessSound(e2e.Case):
    """The sound across changes of video clips, through PulseAudio with a
    null sink."""
    audio_server = True

    def test_the_sound_goes_on_across_video_changes(self):
        # Two of them at once sound like none of the others, mostly: a pitch
        # heard for a moment only is two clips sounding together.
        pitches = [400, 600, 900, 2000]
        clips = [encode(os.path.join(self.media, f"{colour}.{kind}"), f"color=c={colour}",
                        VP8_OPUS if kind == "webm" else MPEG4_PCM, SOUND_SECONDS, rate, "640x360", tone=pitch)
                 for colour, kind, rate, pitch in zip(["red", "lime", "blue", "yellow"], ["avi", "avi", "avi", "webm"],
                                                      [25, 30, 24, 25], pitches)]
        webm = clips[-1]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        program = self.start()
        sink = SinkRecording(dict(os.environ, **self.audio.env()))
        try:
            # Two rounds after the recording started.
            program.wait_opens(len(program.opens) + 2 * len(clips), 60)
            time.sleep(0.5)
        finally:
            samples = sink.stop()
        self.assertIsNone(program.process.poll())

        heard = changes_heard(samples, pitches)
        told = (f"clips heard {heard.clips}; at each change, the longest silence {[round(v) for v in heard.silences]} "
                f"ms, from one pitch to the next {[round(v) for v in heard.lengths]} ms; each heard for "
                f"{[round(v) for v in heard.spans]} ms")
        self.assertGreaterEqual(len(heard.silences), 4, told)
        # The next clip's sound starts as the last one's ends, not once its
        # picture is up (a frame's drawing and the output's start later,
        # 40 ms and more here).
        self.assertLessEqual(median(heard.silences), 20, told)
        # Each clip is heard to its end (the next one's sound starts a moment
        # before it, and the two sounding together count for neither): none
        # is cut when mpv tells of its end early (the WebM one).
        whole = [span for span in heard.spans[1:-1] if span >= 100]
        webm_heard = clips.index(webm)
        self.assertIn(webm_heard, heard.clips[1:-1], told)
        self.assertGreaterEqual(len(whole), len(clips), told)
        self.assertGreaterEqual(min(whole), SOUND_SECONDS * 1000 - 80, told)
        # Nor is there a silence (over 10 ms) after the WebM clip, where the
        # next one waited on the sound the change had cut.
        after_webm = [silence for clip, silence in zip(heard.clips, heard.silences) if clip == webm_heard and silence]
        self.assertEqual(after_webm, [], told)


class SeamlessSoundThroughPipeWire(SeamlessSound):
    """The same through PipeWire, whose own output mpv chooses first."""
    audio_server = "pipewire"


if __name__ == "__main__":
    e2e.main()
