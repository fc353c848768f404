#!/usr/bin/env python3
"""Writes random calendar descriptions for the sample makers, so that two
builds can be compared on calendars nobody wrote by hand.

    random-descriptions.py EDITION COUNT DIR [SEED]

EDITION is classic, plus or v2; DIR receives COUNT descriptions named
EDITION-N.txt, for make-classic, make-plus and make-v2-table. The same SEED
gives the same files. The dates fall mostly in the conversion's years
(1990 to 1999) and sometimes around them; times, lengths, texts, notes,
marks, repeats and exceptions are drawn so that slots collide, tables fill
and repeats reach past the ranges.
"""

import random
import sys

WEEKDAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]
WORDS = ["Meeting", "Dentist", "Call", "Lunch", "Review", "Trip", "Party", "Gym", "Class", "Report",
         "Bank", "Doctor", "Visit", "Dinner", "Plan", "Caf\u00e9", "Na\u00efve", "x", "A"]


def day(r):
    year = r.choice([r.randint(1990, 1999)] * 8 + [r.randint(1985, 1989), r.randint(2000, 2005)])
    month = r.randint(1, 12)
    last = [31, 29 if year % 4 == 0 else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
    return year, month, r.randint(1, last)


def iso(d):
    return "%04d-%02d-%02d" % d


def us(d):
    return "%02d/%02d/%04d" % (d[1], d[2], d[0])


def text(r, longest):
    words = [r.choice(WORDS) for _ in range(r.randint(1, 6))]
    return " ".join(words)[:longest] or "x"


def clock(r):
    return "%02d:%02d" % (r.randint(0, 23), r.choice([0, 15, 30, 45, r.randint(0, 59)]))


def classic(r):
    lines = []
    for _ in range(r.randint(1, 400)):
        t = "-" if r.random() < 0.2 else "%02d:%02d" % (r.randint(8, 23), r.choice([0, 30]))
        lines.append("%s %s %s" % (iso(day(r)), t, text(r, 26)))
    return lines


def plus(r):
    lines = []
    days = sorted({day(r) for _ in range(r.randint(1, 120))})
    for d in days:
        lines.append("day %s %s" % (iso(d), "-" if r.random() < 0.3 else text(r, 60)))
        if r.random() < 0.1:
            lines.append("  mark")
        if r.random() < 0.2:
            lines.append("  note " + text(r, 200))
        for _ in range(r.randint(0, 5)):
            start = clock(r)
            if r.random() < 0.5:
                lines.append("  at %s-%s %s %s" % (start, clock(r), start, text(r, 60)))
            else:
                lines.append("  at %s %s" % (start, text(r, 60)))
            if r.random() < 0.2:
                lines.append("    note " + text(r, 200))
    for _ in range(r.randint(0, 12)):
        first = day(r)
        last = "never" if r.random() < 0.3 else iso(day(r))
        kind = r.choice([
            "daily",
            "weekly " + r.choice(WEEKDAYS),
            "monthly %d" % r.randint(1, 31),
            "monthly %d %s" % (r.randint(1, 5), r.choice(WEEKDAYS)),
            "yearly %d %s" % (r.randint(1, 12), r.choice(["-", str(r.randint(1, 31))])),
            "yearly %d %d %s" % (r.randint(1, 12), r.randint(1, 5), r.choice(WEEKDAYS)),
        ])
        start = clock(r)
        time = start if r.random() < 0.4 else "%s-%s" % (start, clock(r))
        lines.append("repeat %s %s %s %s %s" % (kind, iso(first), last, time, text(r, 60)))
        for _ in range(r.randint(0, 4)):
            lines.append("  except " + iso(day(r)))
        if r.random() < 0.2:
            lines.append("  note " + text(r, 200))
        if r.random() < 0.1:
            lines.append("  extra")
    return lines


def v2(r):
    lines, notes = [], set()

    def note():
        if r.random() < 0.25:
            name = "N%d" % r.randint(1, 30)
            notes.add(name)
            return " note=" + name
        return ""

    def time():
        return "untimed" if r.random() < 0.2 else clock(r)

    for _ in range(r.randint(1, 300)):
        kind = r.random()
        if kind < 0.6:
            lines.append('appointment date=%s time=%s minutes=%d text="%s" mark=%d value11=%d%s' % (
                us(day(r)), time(), r.choice([0, 15, 30, 60, 90, r.randint(-30, 600)]), text(r, 60),
                r.random() < 0.1, r.random() > 0.1, note()))
        elif kind < 0.8:
            lines.append('repeat date=%s last=%s every=%s time=%s minutes=%d text="%s"%s' % (
                us(day(r)), us(day(r)),
                r.choice(["daily", "weekly", "monthly", "yearly", "biweekly", "monthly-weekday", "0", "9"]),
                time(), r.choice([15, 30, 60, 120]), text(r, 60), note()))
        else:
            lines.append('todo date=%s due=%s priority=%d text="%s" done=%d%s' % (
                us(day(r)), "none" if r.random() < 0.2 else us(day(r)), r.randint(0, 3), text(r, 60),
                r.random() < 0.2, note()))
    for name in sorted(notes):
        if r.random() < 0.9:
            lines.append('note name=%s text="%s"' % (name, text(r, 300)))
    return lines


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("classic", "plus", "v2"):
        sys.exit(__doc__)
    edition, count, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    r = random.Random(int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    make = {"classic": classic, "plus": plus, "v2": v2}[edition]
    for n in range(count):
        with open("%s/%s-%d.txt" % (out, edition, n), "w", encoding="latin-1") as f:
            f.write("\n".join(make(r)) + "\n")


if __name__ == "__main__":
    main()
