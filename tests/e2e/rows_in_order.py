#!/usr/bin/env python3
"""Whether the captions of a --trace-sync file follow the song's order: every
change of the caption's row must be to a row that comes later in the song,
at most MAX_SKIP rows on (a row repeated, or the song gone back, fails), and
after FROM seconds (the monotonic clock of the trace) at least MIN_CHANGES
changes must come (the captions move).

Usage: rows_in_order.py TRACE ROW_STARTS FROM MIN_CHANGES

ROW_STARTS  row_starts' lines, "FRAME ROW": the song's rows in order
Exits 0 when so, 1 when not.
"""
import sys

MAX_SKIP = 8  # rows; what a lost server buffer takes is one or two


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[6], file=sys.stderr)
        return 2
    with open(argv[1]) as lines:
        trace = [(float(w[0]), int(w[1])) for w in (line.split() for line in lines) if len(w) == 2]
    with open(argv[2]) as lines:
        song = [int(w[1]) for w in (line.split() for line in lines) if len(w) == 2]
    since, wanted = float(argv[3]), int(argv[4])
    if not trace or not song:
        print("rows: FAIL nothing to look at")
        return 1
    at = song.index(trace[0][1]) if trace[0][1] in song else 0
    previous = trace[0][1]
    changes_after = largest_skip = 0
    for seconds, row in trace[1:]:
        if row == previous:
            continue
        ahead = [j for j in range(at + 1, min(len(song), at + 1 + MAX_SKIP + 1)) if song[j] == row]
        if not ahead:
            print("rows: FAIL at %.3f s the caption went from row %d to row %d, not within %d rows on in the song"
                  % (seconds, previous, row, MAX_SKIP + 1))
            return 1
        largest_skip = max(largest_skip, ahead[0] - at - 1)
        at = ahead[0]
        previous = row
        if seconds >= since:
            changes_after += 1
    print("rows: the captions follow the song's order (at most %d rows passed over at once); %d changes after %.3f"
          % (largest_skip, changes_after, since))
    if changes_after < wanted:
        print("rows: FAIL only %d caption changes after %.3f, %d wanted" % (changes_after, since, wanted))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
