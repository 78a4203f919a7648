#!/usr/bin/env python3
"""How far the intro's captions run ahead of the sound (the caption lead),
from its --trace-sync file and a recording of the sink's monitor.

Usage: sync_lead.py TRACE TIMES OFFSET ROW_STARTS [--plain | --loaded]

TRACE       the intro's --trace-sync lines, "SECONDS ROW" per frame shown
TIMES       the recorder's lines, "FRAME SECONDS ...": a recording frame and
            when it was played at the sink, on the same monotonic clock, by
            PulseAudio's account of its monitor (pulse_record) or by the
            PipeWire graph's clock (pipewire_record)
OFFSET      the recording frame of the rendering's frame 0 (sound_compare)
ROW_STARTS  row_starts' lines, "FRAME ROW": where each row begins in the
            rendering

Every change of the row in the trace is matched with the nearest beginning of
that row in the sound; its lead is the moment that row's first frame was
played at the sink less the moment the first frame showing it was swapped
(positive: the caption came first). The lead must have a median within
10 ms of zero, be within 25 ms for at least 95 % of the changes, and never
more than a row late; no row the sound passed may go unshown. Exits 0 when
it is so, 1 when not, 2 when the inputs cannot tell. --plain prints the
figures without judging them. --loaded, for a run beside a load that keeps
every core busy at the intro's own priority, judges all but the share within
25 ms, which it prints: there the scheduler, not the intro, decides when a
frame of the last few comes (101 and 98 of 107 within 25 ms have been seen
with the median at 4 to 9 ms).

The recorder's times are taken as a lower envelope: a recorder that reads
late (a busy machine) only ever makes a time later, never earlier, so each
window of WINDOW_SECONDS gives its earliest time, and the line is drawn
through those. A busy machine then shifts none of them unless the recorder
read late through a whole window. (The PipeWire graph's times are the
sink's own clock: they lie on the line within microseconds.)
"""
import statistics
import sys

RATE = 44100
MEDIAN_BOUND_MS = 10.0
NEAR_BOUND_MS = 25.0
NEAR_SHARE = 0.95
MIN_CHANGES = 40
SETTLE_FRAMES = 2 * RATE  # the first seconds of the song's sound, while the server's timing settles
OUTLIER_MS = 2.0  # times further than this from the first line are left out of the second
MIN_KEPT = 0.8  # the share of the times that must lie on the line
MAX_SCATTER_MS = 4.0  # the recorder's times about their line, 5 to 95 %, beyond which they tell nothing
WINDOW_SECONDS = 0.5  # the span of sound whose earliest time is one point of the lower envelope


def read_pairs(path, first, second):
    """The lines of two words or more, as (first(word 1), second(word 2))."""
    with open(path) as lines:
        return [(first(w[0]), second(w[1])) for w in (line.split() for line in lines) if len(w) >= 2]


def fit_line(points):
    """Least squares: (origin, slope) of y = origin + slope x."""
    mean_x = statistics.fmean(x for x, _ in points)
    mean_y = statistics.fmean(y for _, y in points)
    slope = (sum((x - mean_x) * (y - mean_y) for x, y in points) /
             sum((x - mean_x) ** 2 for x, _ in points))
    return mean_y - slope * mean_x, slope


def median_line(points):
    """A line that a few points far off cannot tilt (Theil-Sen): the median of
    the slopes between pairs of points, through the median offset. Windows
    at one end of the recording off by tens of ms (a graph whose quantum
    changes as the intro's stream goes) tilted a least-squares line so that
    most windows left it."""
    slopes = [(y2 - y1) / (x2 - x1) for i, (x1, y1) in enumerate(points) for x2, y2 in points[i + 1:] if x2 != x1]
    if not slopes:
        return fit_line(points)
    slope = statistics.median(slopes)
    return statistics.median(y - slope * x for x, y in points), slope


def lower_envelope(points):
    """The earliest of the points (x, y) in each window of WINDOW_SECONDS of x,
    earliest against a line of slope 1 (the sink's pace within a window)."""
    earliest = {}
    for x, y in points:
        window = int(x // WINDOW_SECONDS)
        if window not in earliest or y - x < earliest[window][1] - earliest[window][0]:
            earliest[window] = (x, y)
    return [earliest[w] for w in sorted(earliest)]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main(argv):
    plain = "--plain" in argv
    loaded = "--loaded" in argv
    argv = [a for a in argv if a not in ("--plain", "--loaded")]
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    trace = read_pairs(argv[1], float, int)   # (seconds, row)
    times = read_pairs(argv[2], int, float)   # (frame, seconds)
    offset = int(argv[3])
    starts = read_pairs(argv[4], int, int)    # (frame, row)
    settled = [(f, t) for f, t in times if f >= max(offset, 0) + SETTLE_FRAMES]
    if len(settled) < 10 or len(trace) < 2 or len(starts) < 2:
        print("sync: FAIL too little to measure (%d chunk times, %d frames traced, %d rows)" %
              (len(settled), len(trace), len(starts)))
        return 2
    # When each recorded frame was played: a line through the lower envelope
    # of the chunks' times, the earliest of each window (least squares; the
    # sink's pace against the clock is its slope), drawn again without the
    # windows far off the first one (a server's timing can jump while a
    # stream settles; the sound itself plays on evenly). The scatter of the
    # rest about it says how well the recorder's times hold.
    points = lower_envelope([(f / RATE, t) for f, t in settled])
    origin, slope = median_line(points)
    median_off = statistics.median(y - origin - slope * x for x, y in points)
    kept = [(x, y) for x, y in points if abs(y - origin - slope * x - median_off) <= OUTLIER_MS / 1000]
    if len(kept) < MIN_KEPT * len(points) or len(kept) < 2:
        print("sync: FAIL only %d of the %d windows' earliest times (of %d) lie on one line: they tell nothing" %
              (len(kept), len(points), len(settled)))
        return 2
    origin, slope = fit_line(kept)
    scatter = [1000 * (y - origin - slope * x) for x, y in kept]
    # How much later than the line the recorder's times came (its late reads).
    lateness = [1000 * (t - origin - slope * f / RATE) for f, t in settled]
    recorded_frames = times[-1][0]

    def played_at(render_frame):
        return origin + slope * (offset + render_frame) / RATE

    spread = (percentile(scatter, 0.05), percentile(scatter, 0.95))
    if spread[1] - spread[0] > MAX_SCATTER_MS:
        print("sync: FAIL the recorder's times scatter %.2f to %.2f ms about their line: they tell nothing" % spread)
        return 2

    # The row changes the sound makes, and where each row ends.
    changes = []
    for i in range(1, len(starts)):
        if starts[i][1] != starts[i - 1][1]:
            end = starts[i + 1][0] if i + 1 < len(starts) else None
            changes.append((starts[i][0], starts[i][1], end))
    by_row = {}
    for index, change in enumerate(changes):
        by_row.setdefault(change[1], []).append(index)
    first_render = max(0, -offset)
    last_render = min(starts[-1][0], recorded_frames - offset)

    leads = []
    shown = set()
    late = []
    previous = trace[0][1]
    for seconds, row in trace[1:]:
        if row == previous:
            continue
        previous = row
        candidates = by_row.get(row, [])
        if not candidates:
            continue
        index = min(candidates, key=lambda i: abs(played_at(changes[i][0]) - seconds))
        frame, _, end = changes[index]
        if frame < first_render or frame > last_render:
            continue
        lead = 1000 * (played_at(frame) - seconds)
        leads.append(lead)
        shown.add(index)
        if end is not None and -lead > 1000 * (end - frame) / RATE:
            late.append((row, lead))
    if len(leads) < MIN_CHANGES:
        print("sync: FAIL only %d caption changes within the recording (at least %d wanted)" %
              (len(leads), MIN_CHANGES))
        return 2
    matched = sorted(shown)
    unshown = [changes[i][1] for i in range(matched[0], matched[-1] + 1) if i not in shown]
    near = sum(1 for lead in leads if abs(lead) <= NEAR_BOUND_MS)
    median = statistics.median(leads)
    print("sync: %d caption changes over %.1f s of sound; the sink's pace %+.0f ppm, the recorder's times "
          "within %.2f to %.2f ms of it (5-95 %%)" %
          (len(leads), (changes[matched[-1]][0] - changes[matched[0]][0]) / RATE, 1e6 * (slope - 1), *spread))
    print(("sync: the line through the earliest of %d windows of %.1f s (%d on it); the recorder's %d times "
           "%.2f to %.2f ms from it (5-95 %%; later is positive), at most %.1f ms later") %
          (len(points), WINDOW_SECONDS, len(kept), len(settled),
           percentile(lateness, 0.05), percentile(lateness, 0.95), max(lateness)))
    print("sync: caption lead median %.1f ms; 5-95 %% %.1f to %.1f ms; range %.1f to %.1f ms; within %.0f ms: %d of %d" %
          (median, percentile(leads, 0.05), percentile(leads, 0.95), min(leads), max(leads), NEAR_BOUND_MS,
           near, len(leads)))
    if plain:
        return 0
    failures = []
    if abs(median) > MEDIAN_BOUND_MS:
        failures.append("the median lead is %.1f ms, more than %.0f ms from zero" % (median, MEDIAN_BOUND_MS))
    if near < NEAR_SHARE * len(leads) and loaded:
        print("sync: (measured, not judged beside a load on every core) %d of %d changes within %.0f ms, "
              "%.0f %% wanted on a machine with a core to spare" % (near, len(leads), NEAR_BOUND_MS, 100 * NEAR_SHARE))
    elif near < NEAR_SHARE * len(leads):
        failures.append("only %d of %d changes within %.0f ms" % (near, len(leads), NEAR_BOUND_MS))
    if late:
        failures.append("%d changes more than a row late, first row %d at %.1f ms" % (len(late), late[0][0], late[0][1]))
    if unshown:
        failures.append("%d rows heard but never shown, first row %d" % (len(unshown), unshown[0]))
    for failure in failures:
        print("sync: FAIL " + failure)
    if not failures:
        print("sync: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
