#!/usr/bin/env python3
"""sync_lead.py on made-up recordings: a sink whose sound plays evenly, the
recorder's times of it (some read late, as on a busy machine), and
captions shown a
known lead ahead of it. Exits 0 when every case judges as it should."""
import contextlib
import io
import os
import random
import sys
import re
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sync_lead  # noqa: E402

RATE = 44100
ROW_FRAMES = 5512       # a row of 125 ms
SECONDS = 20
START = 100.0           # the clock when the recording's frame 0 was played
CHUNK = 220             # the recorder's pieces, 5 ms


def write(path, lines):
    with open(path, "w") as out:
        out.write("".join("%s %s\n" % line for line in lines))


def run(folder, late, jump_ms, lead_ms, seed, slow=(0.0, 0), options=()):
    """The check's exit code on a recording whose times read late as `late`
    says (the share of chunks, and by up to how many ms), whose times jump by
    jump_ms every other second, and whose captions lead by lead_ms, a share
    of the frames shown later still as `slow` says (share, ms)."""
    rng = random.Random(seed)
    frames = random.Random(seed + 1000)
    share, most = late
    times = []
    for frame in range(0, SECONDS * RATE, CHUNK):
        played = START + frame / RATE * (1 + 50e-6)
        if jump_ms and int(frame / RATE) % 2:
            played += jump_ms / 1000
        # Read once the chunk's last frame has played, 3 ms later at best.
        read = played + (CHUNK - 1) / RATE + 0.003
        if rng.random() < share:
            delay = rng.uniform(0, most / 1000)
            played += delay
            read += delay
        times.append((frame, "%.6f %.6f" % (played, read)))
    starts = [(frame, (frame // ROW_FRAMES) % 64) for frame in range(0, (SECONDS + 2) * RATE, ROW_FRAMES)]
    trace = []
    for n in range(SECONDS * 60):
        seconds = START + n / 60
        heard = (seconds - START + lead_ms / 1000) * RATE / (1 + 50e-6)
        shown = seconds + (slow[1] / 1000 if frames.random() < slow[0] else 0)
        trace.append(("%.6f" % shown, int(heard // ROW_FRAMES) % 64))
    paths = [os.path.join(folder, name) for name in ("trace", "times", "starts")]
    for path, lines in zip(paths, (trace, times, starts)):
        write(path, lines)
    with contextlib.redirect_stdout(io.StringIO()) as said:
        code = sync_lead.main(["sync_lead.py", paths[0], paths[1], "0", paths[2], *options])
    return code, said.getvalue()


CASES = [
    # what, (share late, ms), jump ms, lead ms, exit code
    ("an idle machine, captions 5 ms early", (0.0, 0), 0, 5, 0),
    ("half the reads up to 40 ms late", (0.5, 40), 0, 5, 0),
    ("nine reads in ten up to 200 ms late", (0.9, 200), 0, -5, 0),
    ("captions 40 ms late", (0.3, 20), 0, -40, 1),
    ("captions a quantum of 1,024 early (23 ms)", (0.0, 0), 0, 23, 1),
    ("times that jump by 12 ms: they tell nothing", (0.0, 0), 12, 5, 2),
]

# Beside a load on every core: a share of the frames shown late, judged
# (--loaded) on all but the share within 25 ms.
# what, (share of frames, ms later), lead ms, options, exit code
LOADED_CASES = [
    ("a frame in six 40 ms later", (1 / 6, 40), 5, (), 1),
    ("the same beside a load on every core", (1 / 6, 40), 5, ("--loaded",), 0),
    ("beside the load, captions 40 ms late", (1 / 6, 40), -40, ("--loaded",), 1),
    ("beside the load, a frame in six a row and more later", (1 / 6, 200), 5, ("--loaded",), 1),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for seed, (what, late, jump, lead, wanted) in enumerate(CASES):
            code, said = run(folder, late, jump, lead, seed)
            median = re.search(r"caption lead median (-?[0-9.]+) ms", said)
            # A caption shows on the first frame after its row is due: up to a
            # frame (of 60 a second) later than its lead.
            if code == 0 and (not median or not lead - 1000 / 60 <= float(median.group(1)) <= lead):
                failures += 1
                print("FAIL %s: the median lead is not within a frame below %d ms:\n%s" % (what, lead, said))
            elif code != wanted:
                failures += 1
                print("FAIL %s: exit %d, wanted %d:\n%s" % (what, code, wanted, said))
            else:
                print("ok   %s: exit %d" % (what, code))
        for seed, (what, slow, lead, options, wanted) in enumerate(LOADED_CASES):
            code, said = run(folder, (0.0, 0), 0, lead, seed, slow, options)
            if code != wanted:
                failures += 1
                print("FAIL %s: exit %d, wanted %d:\n%s" % (what, code, wanted, said))
            else:
                print("ok   %s: exit %d" % (what, code))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
