#!/usr/bin/python3
"""Lists what an .ics file holds, read by an independent parser.

  occurrences.py FILE.ics FROM TO   every event occurrence from FROM to TO
                                    (YYYY-MM-DD, both included), one a line:
                                    "YYYY-MM-DD HH:MM|summary|description",
                                    "all-day" in place of the time
  occurrences.py FILE.ics todos     every to-do: "summary|priority|status|due"
"""
import datetime
import sys

import icalendar
import recurring_ical_events


def text(component, name):
    value = component.get(name)
    return "" if value is None else str(value)


def occurrences(calendar, first, last):
    end = last + datetime.timedelta(days=1)
    lines = []
    for event in recurring_ical_events.of(calendar).between(first, end):
        start = event.get("DTSTART").dt
        if isinstance(start, datetime.datetime):
            when = start.strftime("%Y-%m-%d %H:%M")
        else:
            when = start.strftime("%Y-%m-%d") + " all-day"
        lines.append(f"{when}|{text(event, 'SUMMARY')}|{text(event, 'DESCRIPTION')}")
    return lines


def todos(calendar):
    lines = []
    for todo in calendar.walk("VTODO"):
        due = todo.get("DUE")
        due = due.dt.strftime("%Y-%m-%d") if due is not None else "-"
        lines.append(f"{text(todo, 'SUMMARY')}|{text(todo, 'PRIORITY')}|{text(todo, 'STATUS')}|{due}")
    return lines


def main():
    with open(sys.argv[1], "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    if sys.argv[2] == "todos":
        lines = todos(calendar)
    else:
        day = lambda s: datetime.date.fromisoformat(s)
        lines = occurrences(calendar, day(sys.argv[2]), day(sys.argv[3]))
    for line in sorted(lines):
        print(line.replace("\n", "\\n"))


main()
