#!/usr/bin/env python3
"""Which side failed when the sound at a PulseAudio sink is not the song:
the intro's stream running dry (the server's underrun reports, in its debug
log, while the stream played), the stop at Escape (an underrun in the stream's
last moments, or a difference only at the end of the sound), or the check's
own recorder (it read late, up to its queue's length).

Usage: sink_report.py SERVER_LOG RECORDER_OUT [COMPARE_OUT]

SERVER_LOG    the server's log at --log-level=debug --log-time=1
RECORDER_OUT  pulse_record's stdout ("latest MS" at its end)
COMPARE_OUT   sound_compare's output, when the sound differed: then the
              report names the side at fault
Prints one line "sink: ..." (and "sink: fault: ..." with COMPARE_OUT); exits 0.
"""
import re
import sys

STOP_SECONDS = 0.3    # an underrun this close to the stream's end comes from the stop
QUEUE_SECONDS = 10.0  # far below the server's record queue (4 MiB, 23 s): read later than this may lose sound
STAMP = re.compile(r"^\(\s*([0-9.]+)\|")


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[6], file=sys.stderr)
        return 2
    underruns, freed = [], None
    with open(argv[1], errors="replace") as log:
        for line in log:
            stamp = STAMP.match(line)
            if not stamp:
                continue
            if "Implicit underrun of" in line:
                underruns.append(float(stamp.group(1)))
            elif "Freeing input" in line and freed is None:
                freed = float(stamp.group(1))
    at_stop = [t for t in underruns if freed is not None and freed - STOP_SECONDS <= t <= freed]
    while_playing = [t for t in underruns if t not in at_stop]
    latest = 0.0
    with open(argv[2]) as out:
        for line in out:
            if line.startswith("latest "):
                latest = float(line.split()[1])
    print("sink: the intro's stream ran dry %d times while playing%s, %d at its stop; the recorder read at most "
          "%.0f ms late" % (len(while_playing), (" (server time %s s)" % ", ".join("%.3f" % t for t in
                                                                              while_playing[:5]))
                             if while_playing else "", len(at_stop), latest))
    if len(argv) == 4:
        with open(argv[3]) as compared:
            text = compared.read()
        if while_playing:
            side = "the intro's stream ran dry (the server's underrun reports)"
        elif latest / 1000 > QUEUE_SECONDS:
            side = "the recorder, which read too late"
        elif "no exact copy of the reference's first sound" in text:
            side = ("the stream's start: the song's first frames are not in the sink's sound, with no underrun "
                    "and the recorder never late")
        elif at_stop:
            side = "the stop at Escape"
        else:
            side = "none of the stream, its stop or the recorder by their reports"
        print("sink: fault: %s" % side)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
